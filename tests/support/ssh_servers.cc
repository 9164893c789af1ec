/*
 * Runs real SSH servers as child processes, together with the keys, folders and local account they
 * need. A server's constructor prepares the account, a port and a host key, then launch() forks
 * the program and returns once the port accepts a connection. From then on pid_ names the running
 * server: stop() ends and reaps it, and the signalling methods find its descendants through /proc.
 * A pid_ of -1 means there is nothing to signal or wait for.
 */
#include "tests/support/ssh_servers.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ostrel::test {

namespace fs = std::filesystem;

std::string shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen: " + command);
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // This is the wait status from pclose, not the bare exit code: a command that exits with 1 is
  // reported as 256. In a pipeline it is the last command's result that counts.
  if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
  return output;
}

KeyFile::KeyFile(const std::string& type, const std::string& passphrase, const std::string& format) {
  path = dir.path() / "key";
  // The passphrase goes between single quotes in the shell command, so it must not contain one. An
  // empty one makes an unencrypted key without ssh-keygen asking for it.
  shell("ssh-keygen -q -t " + type + " -N '" + passphrase + "' -C test-key " +
        (format.empty() ? "" : "-m " + format + " ") + "-f " + path.string());
}

std::string KeyFile::privateText() const {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string KeyFile::publicLine() const {
  std::ifstream in(path.string() + ".pub");
  std::string line;
  std::getline(in, line);
  return line;
}

std::string fingerprintOf(const std::string& publicKeyLine) {
  std::istringstream line(shell("printf '%s\\n' '" + publicKeyLine + "' | ssh-keygen -l -E sha256 -f -"));
  std::string bits, fingerprint;
  // ssh-keygen -l prints the key size first and the fingerprint second, as in "256 SHA256:...
  // test-key (ED25519)", so the second word is the result.
  line >> bits >> fingerprint;
  return fingerprint;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/ostrel-ssh.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  // mkdtemp makes the folder 0700; widening it to 0755 lets processes of other users enter it and
  // read its listing.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The zeroed address asks for port 0, so the kernel picks a free port at bind and getsockname
// reads which one. The socket is closed before returning so that the server can bind the number
// itself.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// useradd runs only when id finds no such user, while chpasswd runs on each call, so an existing
// account gets the expected password again.
fs::path TestAccount::ensure() {
  // One account for every test binary; serialise its set-up.
  shell(std::string("flock /tmp/ostrel-test-account.lock sh -c '") + "id -u " + kName +
        " >/dev/null 2>&1 || useradd -m -s /bin/bash " + kName + "; echo \"" + kName + ":" + kPassword +
        "\" | chpasswd'");
  return fs::path("/home") / kName;
}

Host TestAccount::host(const std::string& id, int port) {
  return Host{
      id, Endpoint::parse("127.0.0.1", kName, std::to_string(port)), "", "", "Development", false, false, std::nullopt};
}

void TestAccount::authorize(const std::vector<std::string>& publicKeys) {
  const fs::path home = ensure();
  const fs::path sshDir = home / ".ssh";
  fs::create_directories(sshDir);
  {
    // Opening truncates the file, which drops the earlier keys. The inner block closes it, and so
    // writes out the keys, before the shell command below changes owner and modes.
    std::ofstream out(sshDir / "authorized_keys");
    for (const auto& key : publicKeys) out << key << "\n";
  }
  shell(std::string("chown -R ") + kName + ": " + sshDir.string() + " && chmod 700 " + sshDir.string() +
        " && chmod 600 " + (sshDir / "authorized_keys").string());
}

SshServer::~SshServer() { stop(); }

void SshServer::stop() {
  // Makes a second stop() do nothing, including the destructor's after an explicit one. It also
  // keeps -1 away from kill, where it would mean every process that may be signalled.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {

// The processes whose parent is one of parents.
std::set<pid_t> childrenOf(const std::set<pid_t>& parents) {
  std::set<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the folders of /proc with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one ends it. From "42 (a) b) S 7", skipping two characters leaves "S 7": state S,
    // parent 7.
    const auto close = stat.rfind(')');
    // A process can end between the listing and the read, which leaves no text to parse.
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parents.count(parent)) children.insert(static_cast<pid_t>(std::stol(name)));
  }
  return children;
}

}  // namespace

std::vector<pid_t> SshServer::processTree() const {
  if (pid_ <= 0) return {};
  std::vector<pid_t> tree{pid_};
  std::set<pid_t> level{pid_};
  // Goes down one generation per round: if server 10 has children 11 and 12, and 11 has child 20,
  // the tree becomes 10, 11, 12, 20. A round that finds no new process ends the loop.
  while (!level.empty()) {
    std::set<pid_t> children;
    for (pid_t child : childrenOf(level)) {
      if (std::find(tree.begin(), tree.end(), child) == tree.end()) children.insert(child);
    }
    tree.insert(tree.end(), children.begin(), children.end());
    level = std::move(children);
  }
  return tree;
}

void SshServer::signalAll(int signal) {
  // The whole tree is found before anything is signalled: a child whose
  // parent has just died moves to init and would be missed.
  for (pid_t pid : processTree()) ::kill(pid, signal);
}

int SshServer::signalConnections(int signal) {
  const std::vector<pid_t> tree = processTree();
  int signalled = 0;
  // Starts at 1 because index 0 is the server itself. A process that has already gone makes kill
  // fail and is not counted.
  for (std::size_t i = 1; i < tree.size(); ++i) signalled += ::kill(tree[i], signal) == 0;
  return signalled;
}

int SshServer::signalProgram(const std::string& program, int signal) {
  int signalled = 0;
  for (pid_t pid : processTree()) {
    // The kernel cuts this name to 15 characters, so a longer program name never matches.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == program && ::kill(pid, signal) == 0) ++signalled;
  }
  return signalled;
}

// A stopped process acts on SIGTERM only after SIGCONT, so stop() would wait on a paused server;
// the pause has to end first.
PausedServer::PausedServer(SshServer& server) : server_(server) { server_.signalAll(SIGSTOP); }

PausedServer::~PausedServer() { server_.signalAll(SIGCONT); }

std::string SshServer::hostPublicKey() const {
  std::ifstream in(hostKey_.string() + ".pub");
  std::string line;
  std::getline(in, line);
  return line;
}

void SshServer::launch(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stream buffers copied from the test process.
    _exit(127);
  }
  // Ready once the port accepts a connection (a guard, not a timing check).
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return;
    // Notices a server that died early instead of using up all 200 tries, about 5 seconds of
    // sleeping. This waitpid has also reaped it, so pid_ is cleared to keep stop() from signalling
    // a number that may be reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("server exited at start: " + argv[0]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // pid_ stays set here: when a derived constructor is left by this exception, the base destructor
  // still runs and stops the process.
  throw std::runtime_error("server did not start: " + argv[0]);
}

namespace {

// sshd names its PAM service after the program it was started as. The test
// server gets a service of its own with only the Unix password check: the
// system's stack may hold modules that fail in a container (pam_cap's
// credentials), which ends keyboard-interactive logins.
constexpr const char* kPamService = "ostrel-test-sshd";

void installPamService() {
  const fs::path service = fs::path("/etc/pam.d") / kPamService;
  if (fs::exists(service)) return;
  std::ofstream(service) << "# Test service of Ostrel's test suite.\n"
                         << "auth required pam_unix.so\n"
                         << "account required pam_unix.so\n"
                         << "session required pam_permit.so\n"
                         << "password required pam_deny.so\n";
}

}  // namespace

OpenSshServer::OpenSshServer(const std::string& hostKeyType, const std::string& extraConfig, Sftp sftp,
                             const std::string& pamService)
    : extraConfig_(extraConfig), sftp_(sftp), program_(dir_.path() / (pamService.empty() ? kPamService : pamService)) {
  TestAccount::ensure();
  if (pamService.empty()) installPamService();
  fs::create_directories("/run/sshd");
  // Starting sshd through this link makes the link's name, which is the PAM service, the program
  // name it sees.
  fs::create_symlink("/usr/sbin/sshd", program_);
  port_ = freeLoopbackPort();
  hostKey_ = dir_.path() / "host_key";
  shell("ssh-keygen -q -t " + hostKeyType + " -N '' -f " + hostKey_.string());
  start();
}

void OpenSshServer::start() {
  const fs::path config = dir_.path() / "sshd_config";
  // sshd keeps the first value of a keyword: the test's own lines go first.
  std::ofstream(config) << extraConfig_ << "\n"
                        << "Port " << port_ << "\n"
                        << "ListenAddress 127.0.0.1\n"
                        << "HostKey " << hostKey_.string() << "\n"
                        << "PidFile " << (dir_.path() / "sshd.pid").string() << "\n"
                        << "UsePAM yes\n"
                        << "PasswordAuthentication yes\n"
                        << "KbdInteractiveAuthentication yes\n"
                        << "PubkeyAuthentication yes\n"
                        << "PermitRootLogin no\n"
                        << "StrictModes no\n"
                        << "LogLevel VERBOSE\n"
                        << (sftp_ == Sftp::internal ? "Subsystem sftp internal-sftp\n" : "");
  // -D keeps sshd from detaching, so the forked pid remains the server's own, as stop() and
  // processTree() need.
  launch({program_.string(), "-D", "-e", "-f", config.string(), "-E", (dir_.path() / "sshd.log").string()});
}

void OpenSshServer::restartWithNewHostKey(const std::string& hostKeyType) {
  stop();
  // ssh-keygen asks before overwriting an existing key, so the old pair is removed first. The
  // server is already stopped, and port_ is kept.
  fs::remove(hostKey_);
  fs::remove(hostKey_.string() + ".pub");
  shell("ssh-keygen -q -t " + hostKeyType + " -N '' -f " + hostKey_.string());
  start();
}

std::string OpenSshServer::log() const {
  std::ifstream in(dir_.path() / "sshd.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

DropbearServer::DropbearServer() {
  TestAccount::ensure();
  port_ = freeLoopbackPort();
  hostKey_ = dir_.path() / "host_key";
  // dropbearkey -y prints other lines around the public key; grep keeps the key line alone, so
  // that hostPublicKey() can read it as the first line.
  shell("dropbearkey -t ed25519 -f " + hostKey_.string() + " >/dev/null 2>&1 && dropbearkey -y -f " +
        hostKey_.string() + " | grep '^ssh-' > " + hostKey_.string() + ".pub");
  // -F keeps dropbear in the foreground, so pid_ stays valid for it too.
  launch({"/usr/sbin/dropbear", "-F", "-E", "-r", hostKey_.string(), "-p", "127.0.0.1:" + std::to_string(port_), "-P",
          (dir_.path() / "dropbear.pid").string()});
}

}  // namespace ostrel::test
