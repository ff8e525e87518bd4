// The platform's cryptography (CNG under Wine, libcrypto on Linux) against published known-answer
// vectors: NIST's GCM files (256-bit keys, 96-bit nonces, 128-bit tags) and RFC 5869's HKDF-SHA256
// cases, read from Debian's python3-cryptography-vectors where the build found them.
#include "server/Crypto.h"

#include "tests/HexBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef VANTORO_CRYPTO_VECTORS
#error "VANTORO_CRYPTO_VECTORS names the folder of python3-cryptography-vectors"
#endif

namespace {

// One test case of a vector file: its lines "Name = value", the bracketed section lines in force
// where it stands ("[IVlen = 96]"), and whether a line "FAIL" marks it as one that must not open.
struct VectorRecord {
    std::map<std::string, std::string> fields;
    // A copy taken when the record starts, so later section lines in the file do not change it.
    std::map<std::string, std::string> section;
    bool fail = false;
    // Labels a record in failure messages. The map sorts its keys, so the section parts come in
    // alphabetical order, such as "IVlen=96 Keylen=256 Taglen=128 Count=3".
    [[nodiscard]] std::string Name() const
    {
        std::string name;
        for (const auto& [key, value] : section) {
            name += key + "=" + value + " ";
        }
        const auto count = fields.find("Count");
        // The at() cannot throw for records from ReadVectors, which starts each one with either
        // spelling of the key.
        return name + "Count=" + (count == fields.end() ? fields.at("COUNT") : count->second);
    }
};

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    // Both positions are inclusive, hence the + 1: for two blanks, "ab" and a carriage return they
    // are 2 and 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The records of a CAVP-style file: a record starts at its "Count" (or "COUNT") line.
std::vector<VectorRecord> ReadVectors(const std::string& relativePath)
{
    // Binary mode keeps any carriage returns at the line ends; Trim removes them.
    std::ifstream file(std::string(VANTORO_CRYPTO_VECTORS) + "/" + relativePath, std::ios::binary);
    // An ASSERT cannot be used in a function that returns a value. If the file is missing, the
    // result is empty and the callers' counts fail as well.
    EXPECT_TRUE(file) << relativePath;
    std::vector<VectorRecord> records;
    std::map<std::string, std::string> section;
    std::string line;
    while (std::getline(file, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Must come before the search for '=', which would skip this line as having none. The mark
        // belongs to the record begun last.
        if (line == "FAIL") {
            if (!records.empty()) {
                records.back().fail = true;
            }
            continue;
        }
        const bool bracketed = line.front() == '[' && line.back() == ']';
        const std::string body = bracketed ? line.substr(1, line.size() - 2) : line;
        const auto equals = body.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = Trim(body.substr(0, equals));
        // May be empty, as for a zero-length plaintext; the field is stored all the same, so at()
        // finds it later.
        const std::string value = Trim(body.substr(equals + 1));
        if (bracketed) {
            // Replaces only this one parameter; those set by earlier section lines stay in force
            // for the records that follow.
            section[key] = value;
        } else if (key == "Count" || key == "COUNT") {
            records.push_back({{{key, value}}, section, false});
        } else if (!records.empty()) {
            // A field that comes before the first count line has no record to go to and is
            // dropped.
            records.back().fields[key] = value;
        }
    }
    return records;
}

using test_support::HexBytes;

// Takes the first part by value, so it can be extended in place without touching the caller's
// bytes.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The sizes are compared as text in bits. at() throws if a section line is absent, so this suits
// only files that state all three.
bool IsGcmCaseWeUse(const VectorRecord& record)
{
    return record.section.at("Keylen") == "256" && record.section.at("IVlen") == "96" &&
           record.section.at("Taglen") == "128";
}

} // namespace

TEST(CryptoVectors, HkdfSha256Rfc5869)
{
    const auto records = ReadVectors("KDF/rfc-5869-HKDF-SHA256.txt");
    // Without this check, a missing or misread file would leave the loop with nothing to do and
    // the test would pass.
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        SCOPED_TRACE(record.Name());
        const Bytes ikm = HexBytes(record.fields.at("IKM"));
        const Bytes salt = HexBytes(record.fields.at("salt"));
        const Bytes info = HexBytes(record.fields.at("info"));
        const std::size_t length = std::stoul(record.fields.at("L"));
        Sha256Digest prk{};
        // The salt comes first here but second in HkdfSha256 below, and a swap would still
        // compile. Checking PRK separately shows whether a wrong result arises in the extract step
        // or in the expand step.
        ASSERT_TRUE(HkdfExtract(salt, ikm, prk));
        EXPECT_EQ(Bytes(prk.begin(), prk.end()), HexBytes(record.fields.at("PRK")));
        Bytes okm;
        ASSERT_TRUE(HkdfSha256(ikm, salt, info, length, okm));
        EXPECT_EQ(okm, HexBytes(record.fields.at("OKM")));
    }
}

TEST(CryptoVectors, AesGcmEncryptNist)
{
    std::size_t checked = 0;
    for (const auto& record : ReadVectors("ciphers/AES/GCM/gcmEncryptExtIV256.rsp")) {
        if (!IsGcmCaseWeUse(record)) {
            continue;
        }
        SCOPED_TRACE(record.Name());
        const Bytes key = HexBytes(record.fields.at("Key"));
        const Bytes nonce = HexBytes(record.fields.at("IV"));
        const Bytes aad = HexBytes(record.fields.at("AAD"));
        const Bytes plain = HexBytes(record.fields.at("PT"));
        // AesGcmSeal returns the ciphertext with the tag appended, while the file lists them
        // separately.
        const Bytes expected = Concat(HexBytes(record.fields.at("CT")), HexBytes(record.fields.at("Tag")));
        Bytes sealed;
        ASSERT_TRUE(AesGcmSeal(key, nonce, aad, plain, sealed));
        EXPECT_EQ(sealed, expected);
        Bytes opened;
        ASSERT_TRUE(AesGcmOpen(key, nonce, aad, sealed, opened));
        EXPECT_EQ(opened, plain);
        ++checked;
    }
    // Guards the filter and the parser: records lost by either would otherwise go unnoticed.
    EXPECT_EQ(checked, 375u);
}

TEST(CryptoVectors, AesGcmDecryptNistWithFailures)
{
    std::size_t checked = 0;
    std::size_t refused = 0;
    for (const auto& record : ReadVectors("ciphers/AES/GCM/gcmDecrypt256.rsp")) {
        if (!IsGcmCaseWeUse(record)) {
            continue;
        }
        SCOPED_TRACE(record.Name());
        const Bytes sealed = Concat(HexBytes(record.fields.at("CT")), HexBytes(record.fields.at("Tag")));
        // Starts with one byte so that the check for emptiness proves that a refused call clears
        // its output.
        Bytes opened{0x55};
        const bool ok = AesGcmOpen(HexBytes(record.fields.at("Key")), HexBytes(record.fields.at("IV")),
                                   HexBytes(record.fields.at("AAD")), sealed, opened);
        if (record.fail) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(opened.empty());
            ++refused;
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(opened, HexBytes(record.fields.at("PT")));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 375u);
    // The other 184 of the 375 records must open to their plaintext.
    EXPECT_EQ(refused, 191u);
}

TEST(Crypto, WrongSizesAreRefused)
{
    const Bytes key(kAesKeySize, 7);
    const Bytes nonce(kGcmNonceSize, 9);
    Bytes sealed;
    // A valid message to start from: each case below spoils exactly one input, so a refusal can be
    // traced to that input.
    ASSERT_TRUE(AesGcmSeal(key, nonce, {}, Bytes{1, 2, 3}, sealed));
    struct Case {
        const char* name;
        Bytes key;
        Bytes nonce;
        Bytes sealed;
    };
    const std::vector<Case> cases = {
        {"16-byte key", Bytes(16, 7), nonce, sealed},
        {"33-byte key", Bytes(33, 7), nonce, sealed},
        {"empty key", Bytes{}, nonce, sealed},
        {"8-byte nonce", key, Bytes(8, 9), sealed},
        {"16-byte nonce", key, Bytes(16, 9), sealed},
        {"shorter than a tag", key, nonce, Bytes(sealed.begin(), sealed.begin() + kGcmTagSize - 1)},
        {"empty", key, nonce, Bytes{}},
        {"tag cut by one", key, nonce, Bytes(sealed.begin(), sealed.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{1};
        EXPECT_FALSE(AesGcmOpen(c.key, c.nonce, {}, c.sealed, out));
        EXPECT_TRUE(out.empty());
        // The cases with a damaged message have a proper key and nonce, with which sealing would
        // rightly succeed.
        if (c.key.size() != kAesKeySize || c.nonce.size() != kGcmNonceSize) {
            EXPECT_FALSE(AesGcmSeal(c.key, c.nonce, {}, Bytes{1}, out));
            EXPECT_TRUE(out.empty());
        }
    }
    Bytes out;
    // HKDF numbers its output blocks with a single byte, so it can give at most 255 hashes: 255 *
    // 32 = 8,160 bytes pass and 8,161 are refused.
    EXPECT_FALSE(HkdfSha256(key, {}, {}, 255 * kSha256Size + 1, out));
    EXPECT_TRUE(HkdfSha256(key, {}, {}, 255 * kSha256Size, out));
    EXPECT_EQ(out.size(), 255 * kSha256Size);
}
