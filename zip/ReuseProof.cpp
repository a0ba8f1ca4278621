/*
 * Serialises a reuse proof to a fixed 94-byte little-endian record and back, and seals it with
 * HMAC-SHA-256 under the user's key. encode lays out version, level, device, inode, size, both
 * times, stored CRC-32, key id and MAC. The first 62 of those bytes, everything before the MAC,
 * are what macOf feeds into the MAC together with the entry's description and stored digest. seal
 * must set keyId before computing the MAC, since keyId lies inside the sealed bytes; holds
 * recomputes the same MAC and compares it with the stored one.
 */
#include "ReuseProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace {

// 1 was the unsealed form.
constexpr std::uint8_t kVersion = 2;
// What the proof says before its seal.
constexpr std::size_t kSealedPart = 1 + 1 + 8 + 8 + 8 + 12 + 12 + 4 + 8;

// Writes the low bytes of value, least significant first, advancing at: put(at, 0x0102, 2) writes
// 02 then 01.
void put(std::uint8_t*& at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

// The reverse of put: bytes 02 01 read with a count of 2 give 0x0102, and at moves past them.
std::uint64_t get(const std::uint8_t*& at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(*at++) << (8 * i);
    return value;
}

// Same little-endian order as put, but grows a string, the message the MAC is computed over.
void append(std::string& to, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to += static_cast<char>(value >> (8 * i));
}

std::optional<ReuseProof::Mac> hmac(const QByteArray& key, const std::string& message)
{
    // An empty key gives nothing, as does an OpenSSL failure or a result other than 32 bytes, so
    // no proof is sealed or checked with an empty key.
    if (key.isEmpty())
        return std::nullopt;
    ReuseProof::Mac mac{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length) ||
        length != mac.size())
        return std::nullopt;
    return mac;
}

} // namespace

std::optional<ReuseProof::KeyId> ReuseProof::keyIdOf(const QByteArray& key)
{
    // The id is the HMAC of a fixed label under the key, cut to its first 8 bytes: the same key
    // always gives the same id, derived from the key alone.
    const auto mac = hmac(key, "Kalpenor: the name of the secret that seals the proofs");
    if (!mac)
        return std::nullopt;
    KeyId id{};
    std::copy(mac->begin(), mac->begin() + id.size(), id.begin());
    return id;
}

std::optional<ReuseProof::Mac> ReuseProof::macOf(const QByteArray& key, const Entry& entry) const
{
    // Every part of fixed length but the name, which goes first with its length: no two entries give the
    // same message.
    const auto fields = encode();
    std::string message("Kalpenor: a proof sealed\n");
    append(message, entry.name.size(), 8);
    message.append(entry.name);
    message.append(reinterpret_cast<const char*>(fields.data()), kSealedPart);
    append(message, entry.method, 2);
    append(message, entry.size, 8);
    append(message, entry.compSize, 8);
    append(message, entry.crc, 4);
    append(message, entry.external, 4);
    message.append(reinterpret_cast<const char*>(entry.stored.data()), entry.stored.size());
    return hmac(key, message);
}

bool ReuseProof::seal(const QByteArray& key, const Entry& entry)
{
    // The key id is stored before macOf runs because encode() puts it among the sealed bytes;
    // reversing the two steps would seal the previous id. When macOf then fails, keyId is already
    // changed while mac is not.
    const auto id = keyIdOf(key);
    if (!id)
        return false;
    keyId = *id;
    const auto sealed = macOf(key, entry);
    if (!sealed)
        return false;
    mac = *sealed;
    return true;
}

bool ReuseProof::holds(const QByteArray& key, const Entry& entry) const
{
    const auto id = keyIdOf(key);
    // A different key id rejects the proof at once, before any MAC is computed.
    if (!id || *id != keyId)
        return false;
    const auto expected = macOf(key, entry);
    // CRYPTO_memcmp takes the same time wherever the bytes differ; a MAC that cannot be computed
    // counts as not holding.
    return expected && CRYPTO_memcmp(expected->data(), mac.data(), mac.size()) == 0;
}

std::array<std::uint8_t, ReuseProof::kSize> ReuseProof::encode() const
{
    std::array<std::uint8_t, kSize> data{};
    std::uint8_t* at = data.data();
    put(at, kVersion, 1);
    put(at, static_cast<std::uint64_t>(level), 1);
    put(at, file.device, 8);
    put(at, file.inode, 8);
    put(at, file.size, 8);
    put(at, static_cast<std::uint64_t>(file.mtime.tv_sec), 8);
    put(at, static_cast<std::uint64_t>(file.mtime.tv_nsec), 4);
    put(at, static_cast<std::uint64_t>(file.ctime.tv_sec), 8);
    put(at, static_cast<std::uint64_t>(file.ctime.tv_nsec), 4);
    put(at, storedCrc, 4);
    at = std::copy(keyId.begin(), keyId.end(), at);
    std::copy(mac.begin(), mac.end(), at);
    return data;
}

std::optional<ReuseProof> ReuseProof::decode(const std::uint8_t* data, std::size_t length)
{
    // Only data of exactly 94 bytes whose first byte is kVersion is read; shorter, longer or
    // other-version data gives nothing.
    if (!data || length != kSize || data[0] != kVersion)
        return std::nullopt;
    const std::uint8_t* at = data + 1;
    ReuseProof proof;
    // Fields are read back in the same order and widths as encode wrote them.
    proof.level = static_cast<int>(get(at, 1));
    proof.file.device = get(at, 8);
    proof.file.inode = get(at, 8);
    proof.file.size = get(at, 8);
    proof.file.mtime.tv_sec = static_cast<std::time_t>(get(at, 8));
    proof.file.mtime.tv_nsec = static_cast<long>(get(at, 4));
    proof.file.ctime.tv_sec = static_cast<std::time_t>(get(at, 8));
    proof.file.ctime.tv_nsec = static_cast<long>(get(at, 4));
    proof.storedCrc = static_cast<std::uint32_t>(get(at, 4));
    // The last 8 + 32 bytes are the key id and the MAC, copied as they are; holds decides whether
    // they match the entry.
    std::copy(at, at + proof.keyId.size(), proof.keyId.begin());
    at += proof.keyId.size();
    std::copy(at, at + proof.mac.size(), proof.mac.begin());
    return proof;
}
