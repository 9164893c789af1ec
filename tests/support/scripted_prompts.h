// Connection prompts answered by the test: each question is recorded and
// answered from a queue (nullopt = the user cancelled), or held until the
// test answers it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/ssh/prompts.h"

namespace ostrel::test {

// Each question is recorded before its answer is chosen. The hold flags are looked at before the
// queues, so a held question leaves the queued answers for later ones. Challenges have no hold and
// take their answer from the queue.
class ScriptedPrompts : public ConnectPrompts {
 public:
  std::deque<std::optional<PasswordReply>> passwords;
  std::deque<std::optional<std::string>> passphrases;
  std::deque<std::optional<std::vector<std::string>>> challenges;
  bool trustAnswer = true;
  bool holdTrust = false;      // keep trust questions open until released
  bool holdPasswords = false;  // keep password questions open until released
  // Gets one entry per held question, in the order asked; the test completes an entry to answer
  // that question.
  std::vector<Completer<std::optional<PasswordReply>>> heldPasswords;
  bool holdPassphrases = false;  // keep passphrase questions open until released
  std::vector<Completer<std::optional<Secret>>> heldPassphrases;

  std::vector<std::string>
      asked;  // "password", "passphrase:<name>", "challenge:<instruction>|<prompt>...", "trust:<alg>"
  std::vector<ChallengeRequest> requests;
  std::vector<std::string> trustAsked;  // the authority of each trust question
  std::vector<Completer<bool>> heldTrust;

  Task<std::optional<PasswordReply>> password(Endpoint) override {
    asked.push_back("password");
    if (holdPasswords) {
      heldPasswords.emplace_back();
      return heldPasswords.back().task();
    }
    // Stays nullopt when the queue is empty, so a password question nobody scripted looks like a
    // cancel instead of throwing.
    std::optional<PasswordReply> answer;
    if (!passwords.empty()) {
      answer = std::move(passwords.front());
      passwords.pop_front();
    }
    return readyTask(std::move(answer));
  }
  Task<std::optional<Secret>> passphrase(std::string keyName) override {
    asked.push_back("passphrase:" + keyName);
    if (holdPassphrases) {
      heldPassphrases.emplace_back();
      return heldPassphrases.back().task();
    }
    std::optional<Secret> answer;
    if (!passphrases.empty()) {
      // The queue holds plain strings and the Secret is made here. A queued nullopt leaves the
      // answer empty but is still used up below.
      if (passphrases.front()) answer = Secret(*passphrases.front());
      passphrases.pop_front();
    }
    return readyTask(std::move(answer));
  }
  Task<std::optional<std::vector<Secret>>> challenge(Endpoint, ChallengeRequest request) override {
    std::string text = "challenge:" + request.instruction;
    // For example, instruction "Code" with a hidden prompt "PIN" and an echoed prompt "Name" is
    // recorded as "challenge:Code|PIN|Name(echo)".
    for (const auto& prompt : request.prompts) text += "|" + prompt.text + (prompt.echo ? "(echo)" : "");
    asked.push_back(text);
    requests.push_back(request);
    std::optional<std::vector<Secret>> answer;
    if (!challenges.empty()) {
      if (challenges.front()) {
        // Made before the values are added, so a queued empty list is an answer with no values,
        // which differs from a cancel.
        answer.emplace();
        for (const auto& value : *challenges.front()) answer->emplace_back(value);
      }
      challenges.pop_front();
    }
    return readyTask(std::move(answer));
  }
  Task<bool> trust(Endpoint endpoint, std::string algorithm, std::string) override {
    asked.push_back("trust:" + algorithm);
    trustAsked.push_back(endpoint.authority());
    if (holdTrust) {
      heldTrust.emplace_back();
      return heldTrust.back().task();
    }
    return readyTask(trustAnswer);
  }

  static PasswordReply reply(const std::string& password, bool remember = false) {
    return PasswordReply{Secret(password), remember};
  }
};

}  // namespace ostrel::test
