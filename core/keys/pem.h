// PEM armour of private key text: "-----BEGIN <label>-----", base64 lines
// (after RFC 1421 headers such as "DEK-Info" for legacy encrypted keys),
// "-----END <label>-----". Everything that holds key bytes is a Secret.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/secret.h"

namespace ostrel {

struct PemBlock {
  std::string label;
  Secret text;           // the block from its BEGIN line through its END line, with a final newline
  bool dekInfo = false;  // a DEK-Info header: legacy PEM encryption
};

// The PEM blocks of text in order; text outside them is ignored. Throws
// KeyFormatError when there is none, or a block lacks its END line.
std::vector<PemBlock> readPemBlocks(std::string_view text);

// The bytes between the armour lines, after any headers, base64-decoded.
// Throws KeyFormatError on anything but base64 and white space.
Secret pemBody(const PemBlock& block);

// bytes as a PEM block of label, in base64 lines of 70 characters as
// OpenSSH writes them.
Secret pemArmour(std::string_view label, std::string_view bytes);

}  // namespace ostrel
