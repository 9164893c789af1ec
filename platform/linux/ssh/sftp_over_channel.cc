/*
 * Runs an SFTP session over a shell channel by joining the two in both directions. Packets the
 * session produces are written to the channel, and bytes arriving on the channel are fed to the
 * session. The public requests are forwarded to the session, which does the protocol work.
 * startSftp hands the result out only once the session has started.
 */
#include "platform/linux/ssh/sftp_over_channel.h"

#include "core/sftp/sftp_session.h"

namespace ostrel {

namespace {

class SftpOverChannel : public SftpChannel {
 public:
  // The raw channel must not be null, since its callbacks are registered here. They hold weak
  // pointers because the channel keeps them: a strong one to the session, which itself holds the
  // channel, would form a cycle and neither would be freed.
  explicit SftpOverChannel(std::shared_ptr<ShellChannel> raw)
      : raw_(std::move(raw)),
        // The session may outlive this object while a request finishes; it
        // holds the channel only to write, the channel holds it weakly.
        session_(SftpSession::create([raw = raw_](std::string packet) { raw->write(std::move(packet)); })) {
    raw_->onOutput([weak = std::weak_ptr<SftpSession>(session_), raw = std::weak_ptr<ShellChannel>(raw_)](
                       std::string_view bytes, bool stderr) {
      if (stderr) return;  // the server's diagnostics, not protocol
      // Locking keeps the session alive for the whole receive call, even if this object is
      // destroyed meanwhile.
      auto session = weak.lock();
      if (!session) return;
      try {
        session->receive(bytes);
      } catch (const SftpProtocolError&) {
        // Only the channel is closed on malformed protocol data; ending the session is left to the
        // completion handler below. Other exceptions pass through to whoever delivered the bytes.
        if (auto channel = raw.lock()) channel->close();
      }
    });
    auto ended = raw_->completed();
    ended.whenReady([weak = std::weak_ptr<SftpSession>(session_)] {
      if (auto session = weak.lock()) session->end();
    });
  }
  ~SftpOverChannel() override { close(); }

  Task<void> start() { return session_->start(); }

  const std::map<std::string, std::string>& extensions() const override { return session_->extensions(); }
  bool offersPosixRename() const override { return session_->offersPosixRename(); }
  Task<std::string> realpath(std::string path) override { return session_->realpath(std::move(path)); }
  Task<SftpAttributes> lstat(std::string path) override { return session_->lstat(std::move(path)); }
  Task<SftpAttributes> stat(std::string path) override { return session_->stat(std::move(path)); }
  Task<SftpAttributes> fstat(std::string handle) override { return session_->fstat(std::move(handle)); }
  Task<std::vector<SftpName>> listDirectory(std::string path) override {
    return session_->listDirectory(std::move(path));
  }
  Task<std::string> open(std::string path, uint32_t pflags, SftpAttributes attrs) override {
    return session_->open(std::move(path), pflags, attrs);
  }
  Task<std::string> read(std::string handle, uint64_t offset, uint32_t length) override {
    return session_->read(std::move(handle), offset, length);
  }
  Task<void> write(std::string handle, uint64_t offset, std::string bytes) override {
    return session_->write(std::move(handle), offset, std::move(bytes));
  }
  // Closes one remote handle, while the overload without arguments shuts down the whole session
  // and its channel.
  Task<void> close(std::string handle) override { return session_->close(std::move(handle)); }
  Task<void> rename(std::string from, std::string to) override {
    return session_->rename(std::move(from), std::move(to));
  }
  Task<void> posixRename(std::string from, std::string to) override {
    return session_->posixRename(std::move(from), std::move(to));
  }
  Task<void> remove(std::string path) override { return session_->remove(std::move(path)); }
  Task<void> mkdir(std::string path, SftpAttributes attrs) override { return session_->mkdir(std::move(path), attrs); }
  Task<SftpLimits> limits() override { return session_->limits(); }

  void close() override {
    // This can run more than once, through an explicit close, the destructor and the channel's
    // completion, so end() has to tolerate repeats.
    session_->end();
    raw_->close();
  }

 private:
  // Declared before session_ because members are initialised in this order and the session's write
  // callback copies raw_.
  std::shared_ptr<ShellChannel> raw_;
  std::shared_ptr<SftpSession> session_;
};

}  // namespace

Task<std::shared_ptr<SftpChannel>> startSftp(std::shared_ptr<ShellChannel> raw) {
  auto channel = std::make_shared<SftpOverChannel>(std::move(raw));
  auto started = channel->start();
  co_await started;  // on failure the channel is destroyed, and closes
  co_return channel;
}

}  // namespace ostrel
