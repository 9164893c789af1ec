// Private-key decoding for identities. libssh decodes the keys, but only
// after we have looked at the container ourselves: libssh crashes on OpenSSH
// keys sealed with aes-gcm or chacha20-poly1305, refuses containers of
// several keys (an unencrypted one is split here into containers of one key
// each; an encrypted one stays refused, as its bcrypt key derivation is
// private to libssh, and OpenSSH itself reads only one key per container),
// and without a passphrase callback OpenSSL would ask for one on the
// terminal.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/linux/ssh/identity.h"

namespace ostrel {

namespace {

// Everything that holds key material here is a Secret, so each
// intermediate copy (the PEM body, the decoded container, the re-armoured
// text) is wiped when it goes.
struct Block {
  std::string label;
  Secret body;  // the base64 lines, with any RFC 1421 headers
};

Block findBlock(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  const auto begin = text.find(kBegin);
  if (begin == std::string_view::npos) throw std::runtime_error("no PEM block");
  const auto labelEnd = text.find("-----", begin + kBegin.size());
  if (labelEnd == std::string_view::npos) throw std::runtime_error("damaged PEM header");
  Block block;
  block.label = std::string(text.substr(begin + kBegin.size(), labelEnd - begin - kBegin.size()));
  const std::string end = "-----END " + block.label + "-----";
  const auto bodyStart = labelEnd + 5;
  const auto bodyEnd = text.find(end, bodyStart);
  if (bodyEnd == std::string_view::npos) throw std::runtime_error("PEM block without its end");
  block.body = Secret(text.data() + bodyStart, bodyEnd - bodyStart);
  return block;
}

Secret decodeBase64(std::string_view text) {
  Secret clean;
  for (const char& c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) clean.append({&c, 1});
  }
  const std::string_view input = clean.view();
  Secret out;
  out.resize((input.size() + 3) / 4 * 3);
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()));
  if (n < 0 || input.size() % 4 != 0) throw std::runtime_error("damaged base64");
  std::size_t padding = 0;
  if (!input.empty() && input.back() == '=') ++padding;
  if (input.size() > 1 && input[input.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The PEM armour for label around body, which is already base64 text.
Secret armoured(std::string_view label, std::string_view body) {
  Secret text;
  text.append("-----BEGIN ").append(label).append("-----").append(body);
  text.append("-----END ").append(label).append("-----\n");
  return text;
}

// The PEM armour for label around the base64 of bytes, on one line.
Secret armourBytes(std::string_view label, std::string_view bytes) {
  Secret text;
  text.append("-----BEGIN ").append(label).append("-----\n");
  const std::size_t start = text.size();
  text.resize(start + (bytes.size() + 2) / 3 * 4 + 1);  // with EVP_EncodeBlock's final NUL
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + start),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(start + static_cast<std::size_t>(n));
  text.append("\n-----END ").append(label).append("-----\n");
  return text;
}

// Reads the SSH wire-format fields of an "openssh-key-v1" container head.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::string_view string() {
    const uint32_t length = u32();
    if (length > data_.size()) throw std::runtime_error("damaged key container");
    auto value = data_.substr(0, length);
    data_.remove_prefix(length);
    return value;
  }
  uint32_t u32() {
    if (data_.size() < 4) throw std::runtime_error("damaged key container");
    const auto* b = reinterpret_cast<const unsigned char*>(data_.data());
    data_.remove_prefix(4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  void expect(std::string_view magic) {
    if (data_.substr(0, magic.size()) != magic) throw std::runtime_error("not an openssh-key-v1 container");
    data_.remove_prefix(magic.size());
  }
  std::string_view rest() const { return data_; }

 private:
  std::string_view data_;
};

constexpr std::string_view kMagic("openssh-key-v1\0", 15);

void putU32(Secret& out, uint32_t value) {
  for (int shift : {24, 16, 8, 0}) {
    const char byte = static_cast<char>((value >> shift) & 0xFF);
    out.append({&byte, 1});
  }
}
void putString(Secret& out, std::string_view value) {
  putU32(out, static_cast<uint32_t>(value.size()));
  out.append(value);
}

// How many wire strings follow the type name of a private key in the
// unencrypted section, before its comment.
int privateFields(std::string_view type) {
  if (type == "ssh-ed25519") return 2;                  // public, private
  if (type == "ssh-rsa") return 6;                      // n, e, d, iqmp, p, q
  if (type.starts_with("ecdsa-sha2-nistp")) return 3;   // curve, public point, private scalar
  throw std::runtime_error("unsupported key type in container");
}

// An unencrypted container of several keys as armoured containers of one
// key each, in their order.
std::vector<Secret> splitContainer(const Secret& container) {
  Reader reader(container.view());
  reader.expect(kMagic);
  reader.string();  // cipher "none"
  reader.string();  // kdf "none"
  reader.string();  // kdf options
  const uint32_t count = reader.u32();
  if (count == 0 || count > 64) throw std::runtime_error("bad key count");
  std::vector<std::string_view> publics;
  for (uint32_t i = 0; i < count; ++i) publics.push_back(reader.string());
  Reader section(reader.string());
  const uint32_t check = section.u32();
  if (section.u32() != check) throw std::runtime_error("damaged key container");
  std::vector<Secret> out;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view start = section.rest();
    const int fields = privateFields(section.string());
    for (int f = 0; f < fields; ++f) section.string();
    section.string();  // comment
    const std::string_view key = start.substr(0, start.size() - section.rest().size());
    Secret privateSection;
    putU32(privateSection, check);
    putU32(privateSection, check);
    privateSection.append(key);
    for (char pad = 1; privateSection.size() % 8 != 0; ++pad) privateSection.append({&pad, 1});
    Secret single;
    single.append(kMagic);
    putString(single, "none");
    putString(single, "none");
    putString(single, "");
    putU32(single, 1);
    putString(single, publics[i]);
    putString(single, privateSection.view());
    out.push_back(armourBytes("OPENSSH PRIVATE KEY", single.view()));
  }
  return out;
}

// The armoured containers libssh is given: the block itself, or its keys one
// by one.
std::vector<Secret> checkOpenSshContainer(const Block& block, bool havePassphrase) {
  const Secret container = decodeBase64(block.body.view());
  Reader reader(container.view());
  reader.expect(kMagic);
  const std::string cipher(reader.string());
  const std::string kdf(reader.string());
  reader.string();  // kdf options
  const uint32_t keys = reader.u32();
  static constexpr const char* kSupported[] = {"none", "aes128-ctr", "aes192-ctr", "aes256-ctr",
                                               "aes128-cbc", "aes192-cbc", "aes256-cbc"};
  if (std::none_of(std::begin(kSupported), std::end(kSupported), [&](const char* c) { return cipher == c; })) {
    throw std::runtime_error("unsupported key cipher " + cipher);
  }
  if (cipher != "none" && (kdf != "bcrypt" || !havePassphrase)) throw std::runtime_error("passphrase needed");
  if (keys == 1) {
    std::vector<Secret> one;
    one.push_back(armoured(block.label, block.body.view()));
    return one;
  }
  if (cipher != "none") throw std::runtime_error("encrypted key containers of several keys are not supported");
  return splitContainer(container);
}

int refusePrompt(const char*, char*, size_t, int, int, void*) { return -1; }

}  // namespace

std::vector<Identity> decodePrivateKey(const Secret& keyText, const std::optional<Secret>& passphrase) {
  if (keyText.size() > (1 << 20)) throw std::runtime_error("key text too large");
  const Block block = findBlock(keyText.view());
  // libssh wants each block alone, with its armour.
  std::vector<Secret> blocks;
  if (block.label == "OPENSSH PRIVATE KEY") {
    blocks = checkOpenSshContainer(block, passphrase.has_value());
  } else if (block.label == "RSA PRIVATE KEY" || block.label == "EC PRIVATE KEY") {
    const bool encrypted = block.body.view().find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
    if (encrypted && !passphrase) throw std::runtime_error("passphrase needed");
    blocks.push_back(armoured(block.label, block.body.view()));
  } else {
    throw std::runtime_error("unsupported key type " + block.label);
  }
  std::vector<Identity> identities;
  for (const Secret& one : blocks) {
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(one.c_str(), passphrase ? passphrase->c_str() : nullptr, refusePrompt,
                                                 nullptr, &key);
    if (rc != SSH_OK || !key) throw std::runtime_error("the key cannot be decoded with this passphrase");
    auto identity = std::make_shared<const SshIdentity>(key);
    if (!ssh_key_is_private(key)) throw std::runtime_error("not a private key");
    identities.push_back(identity);
  }
  return identities;
}

}  // namespace ostrel
