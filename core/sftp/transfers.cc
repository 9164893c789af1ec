#include "core/sftp/transfers.h"

namespace ostrel {

Task<std::optional<SftpAttributes>> remoteStat(std::shared_ptr<SftpChannel> sftp, std::string path) {
  try {
    auto looking = sftp->lstat(std::move(path));
    co_return co_await looking;
  } catch (const SftpError& error) {
    if (error.code() != SftpStatus::noSuchFile) throw;
  }
  co_return std::nullopt;
}

Task<void> uploadFile(std::shared_ptr<SftpChannel>, std::filesystem::path, std::string, std::shared_ptr<TransferControl>,
                      bool, TransferProgress) {
  throw std::logic_error("upload not built yet");
  co_return;
}

Task<void> downloadFile(std::shared_ptr<SftpChannel>, std::string, std::filesystem::path,
                        std::shared_ptr<TransferControl>, TransferProgress) {
  throw std::logic_error("download not built yet");
  co_return;
}

}  // namespace ostrel
