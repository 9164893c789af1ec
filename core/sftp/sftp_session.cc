/*
 * Runs SFTP requests over a channel that others own: packets leave through the send callback, and
 * incoming bytes are fed to receive. start comes first, and no other reply is accepted until the
 * server's version has arrived. A request leaves a Completer in pending_ under its id, and
 * dispatch completes it by that id, so replies may come in any order. The first call of end is
 * final: its reason, kept in endReason_, fails waiting requests and later ones alike.
 */
#include "core/sftp/sftp_session.h"

#include <type_traits>
#include <variant>

namespace ostrel {

namespace {

// A STATUS other than ok becomes an SftpError; any other reply than the one
// expected is the server breaking the protocol.
template <class Expected>
Expected expect(const sftp::Reply& reply) {
  // When Expected is another type, the ok test is compiled out and a STATUS of whatever code
  // throws: an OPEN has to bring a handle, so a bare ok is an error there too.
  if (const auto* status = std::get_if<sftp::StatusReply>(&reply)) {
    if constexpr (std::is_same_v<Expected, sftp::StatusReply>) {
      if (status->code == SftpStatus::ok) return *status;
    }
    throw SftpError(status->code, status->message);
  }
  if (const auto* expected = std::get_if<Expected>(&reply)) return *expected;
  throw SftpProtocolError("The SFTP server answered with another kind of reply");
}

bool isEof(const sftp::Reply& reply) {
  const auto* status = std::get_if<sftp::StatusReply>(&reply);
  return status && status->code == SftpStatus::eof;
}

}  // namespace

// listDirectory and limits call shared_from_this, which needs an owning shared_ptr; sessions made
// here have one.
std::shared_ptr<SftpSession> SftpSession::create(std::function<void(std::string)> send) {
  return std::shared_ptr<SftpSession>(new SftpSession(std::move(send)));
}

SftpSession::~SftpSession() { end(); }

Task<void> SftpSession::start() {
  // In place before INIT goes out, since dispatch refuses a VERSION that finds no version_.
  version_ = std::make_unique<Completer<void>>();
  auto started = version_->task();
  if (endReason_) {
    version_->fail(endReason_);
  } else {
    send_(sftp::encodeInit(3));
  }
  return started;
}

bool SftpSession::offersPosixRename() const {
  const auto found = extensions_.find("posix-rename@openssh.com");
  return found != extensions_.end() && found->second == "1";
}

void SftpSession::receive(std::string_view bytes) {
  if (endReason_) return;
  inbox_.append(bytes);
  try {
    std::size_t used = 0;
    while (const auto whole = sftp::framedLength(std::string_view(inbox_).substr(used))) {
      // The 4 skips the length field: for a length of 5, whole is 9 and decodeReply gets the last
      // 5 bytes.
      auto reply = sftp::decodeReply(std::string_view(inbox_).substr(used + 4, *whole - 4));
      used += *whole;
      dispatch(std::move(reply));
    }
    inbox_.erase(0, used);
  } catch (const SftpProtocolError&) {
    // A protocol error is fatal to the session: end fails those still waiting, and the rethrow
    // tells whoever fed the bytes.
    end(std::current_exception());
    throw;
  }
}

void SftpSession::dispatch(sftp::Reply reply) {
  if (auto* version = std::get_if<sftp::VersionReply>(&reply)) {
    if (!version_ || version_->completed()) throw SftpProtocolError("The SFTP server sent its version twice");
    if (version->version != 3) throw SftpProtocolError("The SFTP server speaks another protocol version");
    for (auto& [name, text] : version->extensions) extensions_.emplace(std::move(name), std::move(text));
    // Completed last, so whoever waits on start finds the extensions already filled in.
    version_->complete();
    return;
  }
  if (!version_ || !version_->completed()) throw SftpProtocolError("The SFTP server answered before its version");
  const auto found = pending_.find(sftp::replyId(reply));
  if (found == pending_.end()) throw SftpProtocolError("The SFTP server answered a request never made");
  // Taken out of the map before completing, since code resumed by complete may make further
  // requests, which add to pending_.
  auto done = std::move(found->second);
  pending_.erase(found);
  done.complete(std::move(reply));
}

void SftpSession::end(std::exception_ptr reason) {
  if (endReason_) return;
  // Set before any waiter is failed, so a request made in response is refused at once and a second
  // end changes nothing.
  endReason_ =
      reason ? reason : std::make_exception_ptr(SftpError(SftpStatus::connectionLost, "The SFTP channel closed"));
  inbox_.clear();
  if (version_ && !version_->completed()) version_->fail(endReason_);
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, done] : pending) done.fail(endReason_);
}

Task<sftp::Reply> SftpSession::request(const Encoder& encode) {
  Completer<sftp::Reply> done;
  auto replied = done.task();
  if (endReason_) {
    done.fail(endReason_);
    return replied;
  }
  const uint32_t id = nextId_++;
  // Registered before sending, so a reply that comes while send_ still runs finds its request.
  // encode is used only during this call, which lets callers capture their locals by reference.
  pending_.emplace(id, std::move(done));
  send_(encode(id));
  return replied;
}

Task<void> SftpSession::expectOk(Encoder encode) {
  auto replied = request(encode);
  const auto reply = co_await replied;
  expect<sftp::StatusReply>(reply);
}

Task<SftpAttributes> SftpSession::expectAttrs(Encoder encode) {
  auto replied = request(encode);
  const auto reply = co_await replied;
  co_return expect<sftp::AttrsReply>(reply).attrs;
}

Task<std::string> SftpSession::realpath(std::string path) {
  auto replied = request([&](uint32_t id) { return sftp::encodeRealpath(id, path); });
  const auto reply = co_await replied;
  auto names = expect<sftp::NameReply>(reply).names;
  if (names.size() != 1) throw SftpProtocolError("The SFTP server answered a path with several names");
  co_return std::move(names.front().filename);
}

Task<SftpAttributes> SftpSession::lstat(std::string path) {
  // This is no coroutine, so path ends with the call; the encoder takes it along, and expectAttrs
  // holds the encoder by value.
  return expectAttrs([path = std::move(path)](uint32_t id) { return sftp::encodeLstat(id, path); });
}
Task<SftpAttributes> SftpSession::stat(std::string path) {
  return expectAttrs([path = std::move(path)](uint32_t id) { return sftp::encodeStat(id, path); });
}
Task<SftpAttributes> SftpSession::fstat(std::string handle) {
  return expectAttrs([handle = std::move(handle)](uint32_t id) { return sftp::encodeFstat(id, handle); });
}

Task<std::vector<SftpName>> SftpSession::listDirectory(std::string path) {
  const auto self = shared_from_this();  // alive across the awaits below
  auto opened = request([&](uint32_t id) { return sftp::encodeOpendir(id, path); });
  const auto openReply = co_await opened;
  const std::string handle = expect<sftp::HandleReply>(openReply).handle;
  std::vector<SftpName> entries;
  std::exception_ptr failure;
  try {
    for (;;) {
      auto replied = request([&](uint32_t id) { return sftp::encodeReaddir(id, handle); });
      const auto reply = co_await replied;
      // Names come in batches until a STATUS of eof, the normal end, which has to be caught before
      // expect would throw it.
      if (isEof(reply)) break;
      for (auto& name : expect<sftp::NameReply>(reply).names) {
        if (name.filename != "." && name.filename != "..") entries.push_back(std::move(name));
      }
    }
  } catch (...) {
    // Only stored here, since C++ allows no co_await inside a handler and the handle still has to
    // be closed. Names read so far are given up at the rethrow.
    failure = std::current_exception();
  }
  // The handle is released also when reading failed; that error wins.
  auto closing = close(handle);
  try {
    co_await closing;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  co_return entries;
}

// The returned handle is the caller's to pass to close.
Task<std::string> SftpSession::open(std::string path, uint32_t pflags, SftpAttributes attrs) {
  auto replied = request([&](uint32_t id) { return sftp::encodeOpen(id, path, pflags, attrs); });
  const auto reply = co_await replied;
  co_return expect<sftp::HandleReply>(reply).handle;
}

Task<std::string> SftpSession::read(std::string handle, uint64_t offset, uint32_t length) {
  if (length > kMaxReadLength) length = kMaxReadLength;
  auto replied = request([&](uint32_t id) { return sftp::encodeRead(id, handle, offset, length); });
  auto reply = co_await replied;
  // At the end of the file the result is empty, not an error. A shorter chunk is valid too: 60
  // bytes for 100 asked are returned as they are, so the caller advances its offset by the size
  // received.
  if (isEof(reply)) co_return std::string();
  if (const auto* status = std::get_if<sftp::StatusReply>(&reply)) throw SftpError(status->code, status->message);
  auto* found = std::get_if<sftp::DataReply>(&reply);
  if (!found) throw SftpProtocolError("The SFTP server answered with another kind of reply");
  std::string data = std::move(found->data);  // a whole chunk: moved, not copied
  if (data.size() > length) throw SftpProtocolError("The SFTP server sent more than was asked");
  co_return data;
}

// One call makes one WRITE packet; long data is not split here.
Task<void> SftpSession::write(std::string handle, uint64_t offset, std::string bytes) {
  return expectOk([handle = std::move(handle), offset, bytes = std::move(bytes)](uint32_t id) {
    return sftp::encodeWrite(id, handle, offset, bytes);
  });
}

Task<void> SftpSession::close(std::string handle) {
  return expectOk([handle = std::move(handle)](uint32_t id) { return sftp::encodeClose(id, handle); });
}

Task<void> SftpSession::rename(std::string from, std::string to) {
  return expectOk(
      [from = std::move(from), to = std::move(to)](uint32_t id) { return sftp::encodeRename(id, from, to); });
}

Task<void> SftpSession::posixRename(std::string from, std::string to) {
  if (!offersPosixRename()) {
    // The refusal travels in the task, like a server's refusal would; a throw here would reach the
    // caller before any await.
    Completer<void> refused;
    refused.fail(std::make_exception_ptr(SftpError(SftpStatus::opUnsupported, "posix-rename is not offered")));
    return refused.task();
  }
  return expectOk(
      [from = std::move(from), to = std::move(to)](uint32_t id) { return sftp::encodePosixRename(id, from, to); });
}

Task<void> SftpSession::remove(std::string path) {
  return expectOk([path = std::move(path)](uint32_t id) { return sftp::encodeRemove(id, path); });
}

Task<void> SftpSession::mkdir(std::string path, SftpAttributes attrs) {
  return expectOk([path = std::move(path), attrs](uint32_t id) { return sftp::encodeMkdir(id, path, attrs); });
}

Task<SftpLimits> SftpSession::limits() {
  const auto self = shared_from_this();  // alive across the await below
  if (limits_) co_return *limits_;
  if (!extensions_.contains("limits@openssh.com")) {
    throw SftpError(SftpStatus::opUnsupported, "limits are not offered");
  }
  auto replied = request([](uint32_t id) { return sftp::encodeLimits(id); });
  const auto reply = co_await replied;
  // Stored once decoded, so later calls need no round trip; after a failure limits_ stays unset
  // and the next call asks again.
  limits_ = sftp::decodeLimits(expect<sftp::ExtendedReply>(reply).data);
  co_return *limits_;
}

}  // namespace ostrel
