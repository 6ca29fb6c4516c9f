/*
 * Makes keys, signatures and hashes for the update tests and runs a local HTTP server over a
 * folder that the tests fill. The server process and the test share nothing but that folder: the
 * put methods write the files to be served and queries() reads back what the server logged.
 * Construct UpdateServer first and check ok(), because the URLs depend on the port that the child
 * process reports.
 */
#pragma once
// Test support shared by the update tests: Ed25519 keys, signed lists and the loopback
// update server (update_server.py).
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "update/update.h"

namespace update_test {

struct KeyPair {
    // Both keys stay raw bytes; publicBase64() and sign() turn their results into text when asked.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        // sodium_init() returns 1 when the library is already set up, so only a negative result is
        // a failure and many pairs can be made in one run.
        if (sodium_init() < 0) ADD_FAILURE() << "sodium_init";
        crypto_sign_keypair(pk, sk);
    }
    std::string publicBase64() const {
        // 32 key bytes become 44 base64 characters and a closing zero, which fits in the 64 bytes
        // here.
        char b[crypto_sign_PUBLICKEYBYTES * 2];
        sodium_bin2base64(b, sizeof b, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
        return b;
    }
    // Signs the exact bytes given and returns the detached signature as base64, so one changed
    // byte in the list makes it invalid.
    std::string sign(const std::string& bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk);
        char b[crypto_sign_BYTES * 2];
        sodium_bin2base64(b, sizeof b, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        return b;
    }
};

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits per byte and the closing zero: 65 bytes for a 32-byte digest.
    char h[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(h, sizeof h, d, sizeof d);
    return h;
}

class UpdateServer {
public:
    // Failure to start is not reported here: port_ stays 0 and ok() returns false.
    explicit UpdateServer(const std::string& root) : root_(root) {
        plat::makeFolders(root + "/files");
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc_.start(UPDATE_TEST_PYTHON, {UPDATE_TEST_SERVER, "--root", root}, o)) return;
        std::string out;
        bool eof = false;
        // The line may arrive in pieces, so reading goes on until a newline, the end of the output
        // or 300 reads.
        for (int i = 0; i < 300 && out.find('\n') == std::string::npos && !eof; ++i)
            out += proc_.readStdout(100, &eof);
        // For "PORT 41234" the text after the first five characters gives 41234; other output
        // leaves port_ at 0.
        if (out.starts_with("PORT ")) port_ = static_cast<int>(plat::leadingInt(out.substr(5)));
    }
    ~UpdateServer() { proc_.terminate(500); }
    bool ok() const { return port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string fileUrl(const std::string& name) const { return base() + "/files/" + name; }
    void putFile(const std::string& name, const std::string& bytes) const {
        plat::writeFileAtomic(root_ + "/files/" + name, bytes);
    }
    // Serves list as the update list, signed by key (nullptr: unsigned).
    void putList(const std::string& list, const KeyPair* key) const {
        // The old signature has to go when key is null, or a list signed earlier would leave its
        // list.sig beside the new list.
        plat::writeFileAtomic(root_ + "/list.xml", list);
        if (key) plat::writeFileAtomic(root_ + "/list.sig", key->sign(list));
        else plat::removeFile(root_ + "/list.sig");
    }
    // Returns an empty string while the server has logged nothing.
    std::string queries() const { return plat::readFile(root_ + "/queries.txt").value_or(""); }

private:
    std::string root_;
    plat::Process proc_;
    int port_ = 0;
};

} // namespace update_test
