// The phone server's self-signed certificate: made on first use and kept, so that a phone that has
// accepted it once is not asked again.
#pragma once
#include <string>
#include <vector>

namespace host {

// Where the player keeps its own files: $XDG_CONFIG_HOME/pokitto-sand, else ~/.config/pokitto-sand.
std::string configDirectory();

struct Certificate {
    std::string certPath, keyPath;
    std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..."
    bool made = false;        // made by this call
};

// Loads DIR/phone-cert.pem and DIR/phone-key.pem, or makes them (an EC P-256 key, readable by the user
// only, valid for 825 days, the names in `addresses` as its subject alternative names) when missing or
// expired. DIR is made, private to the user, when missing.
bool ensureCertificate(const std::string& dir, const std::vector<std::string>& addresses, Certificate& out,
                       std::string& error);

}  // namespace host
