// Real SSH servers for tests, on loopback ports of their own: an OpenSSH
// sshd and a Dropbear, each with fresh host keys in a private folder,
// started by the fixture and stopped by pid. Needs root (sshd privilege
// separation, the test account).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/models/records.h"

namespace ostrel::test {

// The account the servers authenticate: a local user made on first use.
struct TestAccount {
  static constexpr const char* kName = "ostreltest";
  static constexpr const char* kPassword = "correct horse 7";
  // Creates the user when missing and resets its password and authorized
  // keys. Returns the home folder.
  static std::filesystem::path ensure();
  // Replaces ~/.ssh/authorized_keys with these public key lines. Tests
  // that call it share the ctest lock test-account-keys.
  static void authorize(const std::vector<std::string>& publicKeys);
  // A saved host for this account on a server at this loopback port, in
  // "Development", with no label, group or key of its own.
  static Host host(const std::string& id, int port);
};

// A private folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

int freeLoopbackPort();
// Runs a shell command; throws when it fails. Returns its standard output.
std::string shell(const std::string& command);

// A key pair made by ssh-keygen in a private folder: path is the private
// key's file, the public one is beside it (".pub"). format: empty for
// OpenSSH's own container, else ssh-keygen's -m (PEM, PKCS8).
struct KeyFile {
  explicit KeyFile(const std::string& type = "ed25519", const std::string& passphrase = "",
                   const std::string& format = "");
  std::string privateText() const;
  std::string publicLine() const;
  TempDir dir;
  std::filesystem::path path;
};

// The SHA256 fingerprint OpenSSH prints for a public key line: "SHA256:"
// and 43 characters of Base64.
std::string fingerprintOf(const std::string& publicKeyLine);

class SshServer {
 public:
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;
  virtual ~SshServer();
  int port() const { return port_; }
  // The server's host key, as a public key line.
  std::string hostPublicKey() const;
  void stop();
  // Sends signal to the server and every process it started (the ones that
  // serve connections), parents first.
  void signalAll(int signal);
  // Sends signal to the processes of the server's tree that run program (as
  // /proc names it, e.g. "sftp-server"). Returns how many there were.
  int signalProgram(const std::string& program, int signal);
  // Sends signal to every process below the server (those serving open
  // connections), not to the server itself. Returns how many there were.
  int signalConnections(int signal);

 protected:
  SshServer() = default;
  void launch(const std::vector<std::string>& argv);
  // The server and every process below it, parents first.
  std::vector<pid_t> processTree() const;

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::filesystem::path hostKey_;
};

class OpenSshServer : public SshServer {
 public:
  // What answers the "sftp" subsystem: sshd's own server, or nothing, so
  // that sshd refuses the request.
  enum class Sftp { internal, none };
  // extraConfig lines come first in the generated sshd_config. pamService
  // names the PAM service sshd runs under (a file in /etc/pam.d that the
  // caller provides); empty: the suite's own, with only the Unix password.
  explicit OpenSshServer(const std::string& hostKeyType = "ed25519", const std::string& extraConfig = "",
                         Sftp sftp = Sftp::internal, const std::string& pamService = "");
  // Starts again on the same port with the same host key, after stop().
  void restart() { start(); }
  // Restarts on the same port with a new host key of the given type.
  void restartWithNewHostKey(const std::string& hostKeyType);
  std::string log() const;

 private:
  void start();
  std::string extraConfig_;
  Sftp sftp_;
  std::filesystem::path program_;
};

// Stops a server and all its processes (SIGSTOP) for its own lifetime: the
// connections stay open and nothing answers on them.
class PausedServer {
 public:
  explicit PausedServer(SshServer& server);
  ~PausedServer();
  PausedServer(const PausedServer&) = delete;
  PausedServer& operator=(const PausedServer&) = delete;

 private:
  SshServer& server_;
};

class DropbearServer : public SshServer {
 public:
  DropbearServer();
};

}  // namespace ostrel::test
