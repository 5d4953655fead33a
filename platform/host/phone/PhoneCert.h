// The phone server's self-signed certificate: made on first use and kept, so that a phone that has
// accepted it once is not asked again.
#pragma once
#include <string>
#include <vector>

namespace host {

// Where the player keeps its own files: $XDG_CONFIG_HOME/pokitto-sand, else $HOME/.config/pokitto-sand.
// Only the folders below `root` are ever made: `root` (the home, or the folder that holds
// $XDG_CONFIG_HOME) must be there already.
struct ConfigFolder {
    std::string path, root;
    std::string from;  // the variable it comes from, for messages
};
// False, with the reason and what to do, when neither variable names an absolute path.
bool configDirectory(ConfigFolder& out, std::string& error);

struct Certificate {
    std::string certPath, keyPath;
    std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..."
    bool made = false;        // made by this call
    std::string remade;       // why a key that was there was made again (empty, torn, of another certificate)
};

// Loads DIR/phone-cert.pem and DIR/phone-key.pem, or makes them (an EC P-256 key, readable by the user
// only, valid for 825 days, the names in `addresses` as its subject alternative names) when missing or
// expired. DIR is made, private to the user, when missing (below its root only). A DIR or key that is not
// the user's, or that others may read or write, is refused, with the command that mends it; so is a key the
// user may not read. A key that is empty, unreadable as a key or not the certificate's own is made again
// with its certificate (`remade` says why). Players that start at once make one pair: the folder's lock file
// is held while the pair is judged and made.
bool ensureCertificate(const ConfigFolder& dir, const std::vector<std::string>& addresses, Certificate& out,
                       std::string& error);

}  // namespace host
