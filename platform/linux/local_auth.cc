/*
 * Answers every authentication request with an already failed task, so the error surfaces on
 * awaiting, not from the call.
 */
#include "platform/linux/local_auth.h"

namespace ostrel {

Task<bool> UnavailableLocalAuth::authenticate(LocalAuthRequest) {
  Completer<bool> answer;
  answer.fail(std::make_exception_ptr(LocalAuthUnavailable()));
  return answer.task();
}

std::shared_ptr<LocalAuth> platformLocalAuth() { return std::make_shared<UnavailableLocalAuth>(); }

}  // namespace ostrel
