// Secrets leave no trace: a full session as a user makes it (a
// passphrase-protected key, a password typed and saved, keyboard-interactive
// answers), then a second one that takes the saved password from the
// keyring, against a real sshd that demands all three in one login, over the
// real keyring and the preferences file. Afterwards the files the program
// may write (the preferences folder, the private home, config and data
// folders, the keyring's file among them), the diagnostics log, everything
// printed on standard output and error, and the memory of the running
// program are searched for the password, the passphrase, the answer and the
// key's private seed (raw, and in base64 at each of its three alignments).
//
// The secrets are random for each run and the test keeps them only XOR-ed
// with a constant; the plain text exists only inside Secret objects for the
// moment a key press or a file needs it. So a hit in memory is a copy made
// on the way through the program or a library. The memory is read through
// /proc/<pid>/mem, region by region, as a core dump taken at that moment
// would hold it, by a child process, so that the search's own allocations
// cannot reuse the freed blocks it looks through. A freed block loses its
// first bytes to the allocator's lists, so the second half of every secret
// is searched too, and a control (a copy freed unwiped on purpose) shows
// that the search finds such remains.
//
// Files, diagnostics and output must hold nothing. In memory nothing may
// remain of the password, the passphrase or the answer; copies of the key
// are allowed only where named at the end of the test, with the reason they
// cannot be wiped from here. What the search does not prove: that no copy
// existed while the sessions ran, or that a copy overwritten by later
// allocations was wiped by us rather than by chance.
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "core/keys/openssh_key.h"
#include "core/keys/pem.h"
#include "core/secret.h"
#include "core/storage/workspace.h"
#include "core/text/base64.h"
#include "tests/program/program_start.h"
#include "tests/support/gtk_support.h"
#include "tests/support/process_counts.h"
#include "tests/support/ssh_servers.h"
#include "tests/support/terminal_text.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::OpenSshServer;
using test::ProgramStart;
using test::showing;
using test::TestAccount;

constexpr unsigned char kMask = 0xA7;
// Texts long enough that half of one still names it.
constexpr std::size_t kLength = 48;

// A secret the test keeps XOR-ed with kMask, never in the clear.
class Masked {
 public:
  Masked() = default;
  explicit Masked(std::string_view plain) {
    masked_.resize(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) masked_[i] = static_cast<char>(plain[i] ^ kMask);
  }
  // Random printable text: letters and digits, so it types as keys.
  static Masked randomText(std::size_t length) {
    static constexpr std::string_view kAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    Secret plain = randomBytes(length);
    for (std::size_t i = 0; i < length; ++i) {
      plain.data()[i] = kAlphabet[static_cast<unsigned char>(plain.data()[i]) % kAlphabet.size()];
    }
    return Masked(plain.view());
  }
  static Secret randomBytes(std::size_t length) {
    Secret bytes;
    bytes.resize(length);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) {
      throw std::runtime_error("RAND_bytes");
    }
    return bytes;
  }

  Secret reveal() const {
    Secret plain;
    plain.resize(masked_.size());
    for (std::size_t i = 0; i < masked_.size(); ++i) plain.data()[i] = static_cast<char>(masked_[i] ^ kMask);
    return plain;
  }
  const std::string& masked() const { return masked_; }
  static Masked fromMasked(std::string masked) {
    Masked out;
    out.masked_ = std::move(masked);
    return out;
  }

 private:
  std::string masked_;
};

struct Needle {
  std::string name;
  Masked value;
};

// The base64 characters that only the seed's bytes decide, with 0, 1 and 2
// bytes before it in the encoded stream.
std::vector<Needle> base64Forms(const Masked& seed) {
  std::vector<Needle> forms;
  for (std::size_t lead = 0; lead < 3; ++lead) {
    Secret bytes;
    bytes.resize(lead);
    bytes.append(seed.reveal().view());
    Secret text(base64Encode(bytes.view(), Base64::standard, false));
    const std::size_t first = (8 * lead + 5) / 6, last = (8 * (lead + seed.masked().size())) / 6;
    forms.push_back(
        {"key seed, base64 after " + std::to_string(lead) + " bytes", Masked(text.view().substr(first, last - first))});
  }
  return forms;
}

// Counts where each needle occurs in bytes, reading through a buffer of its
// own (mapped, so that the memory search can leave it out) in which the
// bytes are XOR-ed with kMask before they are compared with the masked
// needles.
class Searcher {
 public:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr std::size_t kOverlap = 256;

  explicit Searcher(std::vector<Needle> needles) : needles_(std::move(needles)) {
    void* buffer = ::mmap(nullptr, kChunk + kOverlap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) throw std::runtime_error("mmap of the search buffer");
    buffer_ = static_cast<unsigned char*>(buffer);
  }
  ~Searcher() {
    OPENSSL_cleanse(buffer_, kChunk + kOverlap);
    ::munmap(buffer_, kChunk + kOverlap);
  }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  const std::vector<Needle>& needles() const { return needles_; }

  // Hits per needle in a file's or an output's bytes.
  std::vector<int> inText(std::string_view text) {
    std::vector<int> hits(needles_.size(), 0);
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
      const std::size_t length = std::min(text.size() - at, kChunk + kOverlap);
      std::memcpy(buffer_, text.data() + at, length);
      count(length, std::min(length, kChunk), hits);
    }
    return hits;
  }

  // Hits per needle and region of process pid's memory ("[heap]",
  // "anonymous", a library's file name, ...).
  std::map<std::string, std::vector<int>> inMemoryOf(pid_t pid) {
    std::map<std::string, std::vector<int>> found;
    const std::string proc = "/proc/" + std::to_string(pid);
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) throw std::runtime_error("open " + proc + "/mem");
    std::ifstream maps(proc + "/maps");
    std::string line;
    const auto self = reinterpret_cast<std::uintptr_t>(buffer_);
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
      const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
      if (perms[0] != 'r' || start == self || path == "[vvar]" || path == "[vsyscall]") continue;
      const std::string region = path.empty()            ? "anonymous"
                                 : path.starts_with("[") ? path
                                                         : fs::path(path).filename().string();
      std::vector<int>& hits = found.try_emplace(region, needles_.size(), 0).first->second;
      for (std::uintptr_t at = start; at < end; at += kChunk) {
        const std::size_t length = std::min<std::size_t>(end - at, kChunk + kOverlap);
        const ssize_t got = ::pread(memory, buffer_, length, static_cast<off_t>(at));
        if (got <= 0) continue;  // device memory and guard pages do not read
        count(static_cast<std::size_t>(got), std::min<std::size_t>(static_cast<std::size_t>(got), kChunk), hits);
      }
    }
    ::close(memory);
    OPENSSL_cleanse(buffer_, kChunk + kOverlap);
    return found;
  }

 private:
  // Matches that start in the first `starts` of the `length` bytes read.
  void count(std::size_t length, std::size_t starts, std::vector<int>& hits) {
    for (std::size_t i = 0; i < length; ++i) buffer_[i] ^= kMask;
    for (std::size_t n = 0; n < needles_.size(); ++n) {
      const std::string& needle = needles_[n].value.masked();
      const unsigned char* at = buffer_;
      const unsigned char* end = buffer_ + length;
      while (const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size())) {
        const auto* found = static_cast<const unsigned char*>(hit);
        if (static_cast<std::size_t>(found - buffer_) >= starts) break;
        ++hits[n];
        at = found + 1;
      }
    }
    OPENSSL_cleanse(buffer_, length);
  }

  std::vector<Needle> needles_;
  unsigned char* buffer_ = nullptr;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// This process's memory as it is now, the way a core dump would hold it. A
// child process does the search, so that the search's own allocations land
// in the child and do not reuse the freed blocks it looks through; this
// process only waits meanwhile.
std::map<std::string, std::vector<int>> searchOwnMemory(Searcher& search) {
  char pattern[] = "/tmp/ostrel-memory-hits.XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp");
  const fs::path results = pattern;
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    try {
      std::string text;
      for (const auto& [region, hits] : search.inMemoryOf(parent)) {
        text += region + "\t";
        for (int hit : hits) text += std::to_string(hit) + " ";
        text += "\n";
      }
      const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 2);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  const pid_t waited = ::waitpid(child, &status, 0);
  ::close(fd);
  const std::string text = readFile(results);
  fs::remove(results);
  if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the memory search failed: status " + std::to_string(status));
  }
  std::map<std::string, std::vector<int>> found;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    std::istringstream counts(line.substr(tab + 1));
    std::vector<int>& hits = found[line.substr(0, tab)];
    for (int hit; counts >> hit;) hits.push_back(hit);
  }
  return found;
}

// Standard output and error go to a file from construction to finish().
class CapturedOutput {
 public:
  CapturedOutput() {
    char pattern[] = "/tmp/ostrel-output.XXXXXX";
    fd_ = ::mkstemp(pattern);
    if (fd_ < 0) throw std::runtime_error("mkstemp");
    path_ = pattern;
    std::fflush(nullptr);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    if (savedOut_ < 0 || savedErr_ < 0 || ::dup2(fd_, 1) < 0 || ::dup2(fd_, 2) < 0) throw std::runtime_error("dup2");
  }
  // A test that stops early shows what it printed.
  ~CapturedOutput() {
    if (savedOut_ >= 0) std::cout << finish() << std::flush;
    fs::remove(path_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Restores the descriptors; returns what was written to them.
  std::string finish() {
    if (savedOut_ >= 0) {
      std::fflush(nullptr);
      ::dup2(savedOut_, 1);
      ::dup2(savedErr_, 2);
      ::close(savedOut_);
      ::close(savedErr_);
      ::close(fd_);
      savedOut_ = savedErr_ = -1;
    }
    return readFile(path_);
  }

 private:
  fs::path path_;
  int fd_ = -1, savedOut_ = -1, savedErr_ = -1;
};

// sshd asks for all three methods, in order, under a PAM service of its own
// whose one check takes the password or the answer: so the password and the
// keyboard-interactive answer can differ (pam_unix would want the account's
// password for both).
class ThreeFactorServer {
 public:
  static constexpr const char* kService = "ostrel-secret-test-sshd";

  ThreeFactorServer(const Masked& password, const Masked& answer, const std::string& publicKey) {
    TestAccount::authorize({publicKey});
    const fs::path answers = dir_.path() / "answers", checker = dir_.path() / "check";
    {
      const int fd = ::open(answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::runtime_error("open " + answers.string());
      for (const Masked* line : {&password, &answer}) {
        Secret text = line->reveal();
        text.append("\n");
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
          throw std::runtime_error("write");
      }
      ::close(fd);
    }
    // pam_exec hands the token on standard input, ended by a NUL.
    std::ofstream(checker) << "#!/bin/sh\nanswer=$(tr -d '\\000')\nprintf '%s\\n' \"$answer\" | grep -qxF -f "
                           << answers.string() << "\n";
    fs::permissions(checker, fs::perms::owner_all);
    std::ofstream(service_) << "# Ostrel's secret test: one check of the token.\n"
                            << "auth required pam_exec.so expose_authtok quiet " << checker.string()
                            << "\n"
                            // pam_exec sets no credentials: a stack of it alone refuses the session.
                            << "auth optional pam_permit.so\n"
                            << "account required pam_unix.so\n"
                            << "session required pam_permit.so\n"
                            << "password required pam_deny.so\n";
    server_ =
        std::make_unique<OpenSshServer>("ed25519", "AuthenticationMethods publickey,password,keyboard-interactive",
                                        OpenSshServer::Sftp::internal, kService);
  }
  ~ThreeFactorServer() {
    server_.reset();
    std::error_code ignored;
    fs::remove(service_, ignored);
  }
  int port() const { return server_->port(); }
  std::string log() const { return server_->log(); }

 private:
  test::TempDir dir_;
  fs::path service_ = fs::path("/etc/pam.d") / kService;
  std::unique_ptr<OpenSshServer> server_;
};

// Types the secret key by key into the dialog that shows title; returns
// the dialog, or null (a failure) when none came.
Gtk::Window* typeInto(const std::string& title, const Masked& secret) {
  Gtk::Window* dialog = test::dialogShowing(title);
  EXPECT_NE(dialog, nullptr) << title;
  if (!dialog) return nullptr;
  test::sendFocusIn(*dialog);
  const Secret plain = secret.reveal();
  for (char c : plain.view()) test::sendKey(*dialog, gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
  return dialog;
}

// The same, then the dialog's button.
void answer(const std::string& title, const Masked& secret, const std::string& button) {
  Gtk::Window* dialog = typeInto(title, secret);
  ASSERT_NE(dialog, nullptr);
  test::tap(*test::buttonLabelled(*dialog, button));
}

using SecretLeakTest = test::ProgramTest;

// Quick connect to the server as the test account; the dialogs that follow
// are the test's to answer.
void openQuickConnect(ProgramStart& start, int port) {
  test::sendFocusIn(start.window);
  test::sendKey(start.window, GDK_KEY_n, GDK_CONTROL_MASK);
  Gtk::Window* quick = test::dialogShowing("Quick Connect");
  ASSERT_NE(quick, nullptr);
  test::sendFocusIn(*quick);
  test::typeText(*quick, std::string(TestAccount::kName) + "@127.0.0.1");
  test::sendTab(*quick);
  test::sendTab(*quick);
  test::typeText(*quick, std::to_string(port));
  test::sendKey(*quick, GDK_KEY_Return);
}

// Works in the shell of the newest tab, then closes it.
void workAndClose(ProgramStart& start, const std::function<std::string()>& log) {
  ASSERT_TRUE(showing(start.window, "Connected")) << ::testing::PrintToString(test::shownTexts(start.window)) << log();
  const std::shared_ptr<SessionTab> tab = start.book().tabs().back();
  test::sendFocusIn(start.window);
  test::typeText(start.window, "echo ostrel-$((6*7))");
  test::sendKey(start.window, GDK_KEY_Return);
  ASSERT_TRUE(test::runUntil([&] { return test::screenText(tab->terminal).find("\nostrel-42") != std::string::npos; },
                             std::chrono::seconds(20)))
      << test::screenText(tab->terminal);
  start.book().close(tab);
  ASSERT_TRUE(showing(start.window, "No open sessions"));
  Gtk::Button* back = test::buttonWithTooltip(start.window, "Back");
  ASSERT_NE(back, nullptr);
  test::tap(*back);
  ASSERT_TRUE(showing(start.window, "No saved servers")) << ::testing::PrintToString(test::shownTexts(start.window));
}

std::string hitsText(const std::vector<Needle>& needles, const std::vector<int>& hits) {
  std::string text;
  for (std::size_t n = 0; n < hits.size(); ++n) {
    if (hits[n]) text += "  " + needles[n].name + ": " + std::to_string(hits[n]) + "\n";
  }
  return text;
}

// Under AddressSanitizer the memory is not the shipped program's: freed
// blocks wait unwiped in its quarantine, and its shadow mappings are
// terabytes to read. Files and output are searched all the same.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(SecretLeakTest, NoSecretOfASessionStaysInFilesOutputOrMemory) {
  const Masked password = Masked::randomText(kLength), passphrase = Masked::randomText(kLength),
               kbdAnswer = Masked::randomText(kLength);
  const Masked seed(Masked::randomBytes(32).view());
  std::vector<Needle> needles{{"password", password},
                              {"passphrase", passphrase},
                              {"keyboard-interactive answer", kbdAnswer},
                              {"key seed", seed}};
  for (Needle& form : base64Forms(seed)) needles.push_back(std::move(form));
  // A freed heap block loses its first 16 bytes or more to the allocator's
  // list pointers: the tails find the copies that were freed unwiped.
  for (std::size_t n = 0, count = needles.size(); n < count; ++n) {
    const std::string tail = needles[n].value.masked().substr(needles[n].value.masked().size() / 2);
    Needle cut{needles[n].name + " (second half)", Masked()};
    cut.value = Masked::fromMasked(tail);
    needles.push_back(std::move(cut));
  }
  // A copy the test frees unwiped on purpose: the search must see what the
  // allocator leaves of it.
  const Masked control = Masked::randomText(kLength);
  needles.push_back({"control (second half)", Masked::fromMasked(control.masked().substr(kLength / 2))});
  Searcher search(needles);

  std::string publicKey;
  std::optional<Secret> keyText;
  {
    const OpenSshKey key = ed25519Key(seed.reveal(), "leak-test");
    publicKey = "ssh-ed25519 " + base64Encode(key.publicBlob, Base64::standard, true);
    keyText = pemArmour("OPENSSH PRIVATE KEY", writeOpenSshKeys({key}, passphrase.reveal()).view());
  }
  ThreeFactorServer server(password, kbdAnswer, publicKey);

  std::map<std::string, std::vector<int>> memory;
  CapturedOutput output;
  std::string diagnostics;
  {
    ProgramStart start(preferences_);
    ASSERT_TRUE(showing(start.window, "No saved servers"));
    Workspace& workspace = start.app().workspace();
    const KeyInfo key = test::await(workspace.addKey("leak-test", std::move(*keyText), passphrase.reveal()));
    keyText.reset();
    workspace.settings.preferredKey = key.id;
    test::await(workspace.persist());
    const test::ProcessCounts before = test::processCounts();

    // First session: every question, the password saved.
    ASSERT_NO_FATAL_FAILURE(openQuickConnect(start, server.port()));
    ASSERT_NO_FATAL_FAILURE(answer("Unlock private key", passphrase, "Unlock"));
    Gtk::Window* trust = test::dialogShowing("Trust this server?");
    ASSERT_NE(trust, nullptr);
    test::tap(*test::buttonLabelled(*trust, "Trust and connect"));
    {
      Gtk::Window* dialog = typeInto(std::string("Password for ") + TestAccount::kName, password);
      ASSERT_NE(dialog, nullptr);
      Gtk::CheckButton* save = test::all<Gtk::CheckButton>(*dialog).at(0);
      test::tap(*save);
      ASSERT_TRUE(test::runUntil([&] { return save->get_active(); }));
      test::tap(*test::buttonLabelled(*dialog, "Connect"));
    }
    ASSERT_NO_FATAL_FAILURE(answer(std::string("Verify ") + TestAccount::kName, kbdAnswer, "Continue"))
        << server.log() << ::testing::PrintToString(test::shownTexts(start.window));
    ASSERT_NO_FATAL_FAILURE(workAndClose(start, [&] { return server.log(); }));

    // Second session: the saved password comes from the keyring.
    ASSERT_NO_FATAL_FAILURE(openQuickConnect(start, server.port()));
    ASSERT_NO_FATAL_FAILURE(answer("Unlock private key", passphrase, "Unlock"));
    ASSERT_NO_FATAL_FAILURE(answer(std::string("Verify ") + TestAccount::kName, kbdAnswer, "Continue"))
        << server.log() << ::testing::PrintToString(test::shownTexts(start.window))
        << ::testing::PrintToString(test::shownTexts(test::newestDialog()));
    ASSERT_NO_FATAL_FAILURE(workAndClose(start, [&] { return server.log(); }));

    // The sessions are over once their threads and sockets are gone.
    test::expectCountsBackTo(before);
    test::drain();
    for (const std::string& line : workspace.diagnostics()) diagnostics += line + "\n";
    // The control: a copy freed unwiped, as a careless std::string leaves one.
    {
      auto freed = std::make_unique<std::string>(control.reveal().view());
      asm volatile("" : : "r"(freed->data()) : "memory");
    }
    if (!kSanitized) memory = searchOwnMemory(search);
    start.book().dispose();
  }
  const std::string printed = output.finish();

  EXPECT_EQ(hitsText(needles, search.inText(printed)), "") << "standard output and error";
  EXPECT_EQ(hitsText(needles, search.inText(diagnostics)), "") << "diagnostics log";
  // The private home and XDG folders that with-keyring made (not a real
  // user's home, when the test runs without it).
  std::vector<fs::path> folders{root_};
  if (std::getenv("OSTREL_KEYRING_INNER")) {
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      if (const char* folder = std::getenv(variable)) folders.emplace_back(folder);
    }
  }
  int files = 0;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(hitsText(needles, search.inText(readFile(entry.path()))), "") << entry.path();
    }
  }
  EXPECT_GT(files, 0) << "the preferences file at least";

  // What the search finds, printed; the control must be among it.
  std::string report;
  int controls = 0;
  for (const auto& [region, hits] : memory) {
    controls += hits.back();
    const std::string text = hitsText(needles, std::vector<int>(hits.begin(), hits.end() - 1));
    if (!text.empty()) report += region + ":\n" + text;
  }
  if (kSanitized) {
    std::cout << "The process's memory is not searched in a sanitized build.\n";
    return;
  }
  std::cout << "Secrets found in the process's memory after the sessions:\n" << (report.empty() ? "  none\n" : report);
  EXPECT_GT(controls, 0) << "the search finds a freed, unwiped copy";

  // Allowed: copies of the key inside the memory of the worker threads
  // (their heaps are anonymous mappings) that hand the unprotected key text
  // to libssh. ssh_pki_import_privkey_base64 copies the text without its
  // line breaks and decodes it into a buffer, and frees both without wiping
  // them; libssh 0.10 has no call that takes a key's parts instead.
  // Nothing else, anywhere: not the password, the passphrase or the answer.
  for (const auto& [region, hits] : memory) {
    for (std::size_t n = 0; n + 1 < needles.size(); ++n) {
      const bool keyBytes = needles[n].name.starts_with("key seed");
      if (keyBytes && region == "anonymous") continue;
      EXPECT_EQ(hits[n], 0) << needles[n].name << " in " << region;
    }
  }
}

}  // namespace
}  // namespace ostrel
