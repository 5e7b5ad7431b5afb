/*
 * Keeps a session's values in the cookie itself, signed with HMAC-SHA256 but not encrypted, so
 * whoever holds the cookie can read them. Save passes the session to Encode, which writes the
 * start time and the values and appends the signature from mac. Get goes through Verify, which
 * first looks among the cookies this thread has already verified and otherwise calls Decode, where
 * the signature is checked before the content is parsed. The keyed contexts and verified cookies
 * belong to one thread and are found by the store's serial number, so none of this needs a lock.
 */
#include "platform/session/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/strconv.h"
#include "platform/http/values.h"

namespace vnx::platform::session {

namespace {

// Tested in two places: NewRandom returns an error for a shorter length, while the constructor
// treats a shorter key as fatal.
constexpr std::size_t kMinKeyBytes = 32;
constexpr std::size_t kMacBytes = 32;  // SHA-256
// The position of a character is its 6-bit value. sextet is the inverse of this table, so the two
// must change together. The dot is not among the characters, which lets Encode use it as the
// separator.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// One shared error for every fault of form, so callers can't tell from it which step failed. A
// wrong signature has its own message.
const base::Error& malformed() {
  static const base::Error error("session: the cookie value is malformed");
  return error;
}

std::string base64URLEncode(std::string_view in) {
  std::string out;
  // The exact unpadded length, rounded up: 1 byte gives 2 characters, 2 give 3, 3 give 4, and the
  // 32 bytes of a signature give 43.
  out.reserve((in.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // The cast to uint8_t comes first because char may be signed; a byte such as 0xFF would
    // otherwise extend into the upper bits and spoil the other two bytes.
    uint32_t n = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left makes two characters with 4 zero bits at the end, two bytes make three
  // characters with 2 zero bits. For example "a" (0x61) splits into 24 and 16, which gives "YQ".
  // base64URLDecode insists on these zero bits.
  if (std::size_t rest = in.size() - i; rest > 0) {
    uint32_t n = uint32_t(uint8_t(in[i])) << 16;
    if (rest == 2) n |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// Returns -1 for anything outside the alphabet, including "=", so padded text is refused.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Unpadded base64url; refuses any other character, a length that no
// encoding has and non-canonical final characters.
base::Result<std::string> base64URLDecode(std::string_view in) {
  // A single character left over carries 6 bits, too few for a byte, so no encoding has such a
  // length.
  if (in.size() % 4 == 1) return malformed();
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = sextet(c);
    if (v < 0) return malformed();
    // Older bits are never cleared; they move out at the top of the unsigned value. At most 12 low
    // bits matter at a time, so this does no harm.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // For "YQ" the count reaches 12 at the second character: the upper 8 bits give "a" and the 4
    // left over are zero. "YR" would give the same byte but leaves 0001, which the check after the
    // loop refuses.
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  // Only the canonical encoding: the unused low bits of the last character
  // are zero, so that no two texts carry the same bytes.
  if ((acc & ((1u << bits) - 1)) != 0) return malformed();
  return out;
}

// The HMAC algorithm, fetched once for the process.
EVP_MAC* hmacAlgorithm() {
  // A static local is initialized once even when several threads arrive together. It is never
  // freed, because contexts in any thread may depend on it until the process ends.
  static EVP_MAC* mac = [] {
    EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (m == nullptr) base::LogFatal("session: HMAC is not available");
    return m;
  }();
  return mac;
}

// The most stores a thread keeps a context for: a process has one, tests a
// few at a time.
constexpr std::size_t kStoresPerThread = 4;
// The most bytes of cookies a thread remembers for one store.
constexpr std::size_t kVerifiedBytesPerThread = 256 * 1024;

// What one thread keeps for one store: the context keyed with its key,
// and the cookies it verified (name, NUL, value) with their sessions.
struct ThreadStore {
  // Identifies the store by number and not by address, since a new store can be created at the
  // address of a destroyed one and would then find a context with the wrong key.
  uint64_t serial = 0;
  // Owned, but ThreadStore has no destructor: it is freed by ThreadKept when the thread ends or by
  // threadStore when the entry is dropped. This allows the vector to move entries about freely.
  EVP_MAC_CTX* mac = nullptr;
  std::unordered_map<std::string, Session> verified;
  // Counts the lengths of the map's keys, not the memory of the sessions stored with them.
  std::size_t verifiedBytes = 0;
};

// Can't be copied, because two copies would free the same contexts.
struct ThreadKept {
  std::vector<ThreadStore> stores;
  ThreadKept() = default;
  ThreadKept(const ThreadKept&) = delete;
  ThreadKept& operator=(const ThreadKept&) = delete;
  ~ThreadKept() {
    for (ThreadStore& t : stores) EVP_MAC_CTX_free(t.mac);
  }
};

thread_local ThreadKept threadKept;

// This thread's state for the store, made when missing (the context keyed
// once: every signature copies its keyed state).
ThreadStore& threadStore(uint64_t serial, const std::string& key) {
  // The returned reference holds until a call in this thread for a store not yet in the vector,
  // since adding or dropping an entry can move the others.
  std::vector<ThreadStore>& stores = threadKept.stores;
  for (ThreadStore& t : stores)
    if (t.serial == serial) return t;
  // Drops the entry made first, not the one used least recently, together with its verified
  // cookies. The context must be freed before erase, which would lose the pointer.
  if (stores.size() >= kStoresPerThread) {
    EVP_MAC_CTX_free(stores.front().mac);
    stores.erase(stores.begin());
  }
  ThreadStore t;
  t.serial = serial;
  t.mac = EVP_MAC_CTX_new(hmacAlgorithm());
  // An array and not a literal, because OpenSSL takes a non-const pointer here. The size 0 in the
  // next line makes it measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  if (t.mac == nullptr ||
      EVP_MAC_init(t.mac, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
    base::LogFatal("session: HMAC-SHA256 failed");
  }
  stores.push_back(std::move(t));
  return stores.back();
}

// Starts at 1, so the 0 of a fresh ThreadStore belongs to no store. Relaxed order is enough, as
// the numbers need only be distinct.
std::atomic<uint64_t> nextSerial{1};

}  // namespace

// Null means the key is missing, which differs from an empty value. The pointer leads into the
// session and must not outlive it.
const std::string* Session::Get(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

CookieStore::CookieStore(std::string key, Options defaults, int64_t maxAgeSeconds)
    : serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)),
      key_(std::move(key)),
      defaults_(std::move(defaults)),
      maxAge_(maxAgeSeconds) {
  // Tests key_ and not the parameter, which has been moved from by now.
  if (key_.size() < kMinKeyBytes) base::LogFatal("session: the signing key must have at least 32 bytes");
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed.
CookieStore::~CookieStore() { OPENSSL_cleanse(key_.data(), key_.size()); }

base::Result<std::shared_ptr<const CookieStore>> CookieStore::NewRandom(std::size_t keyBytes, Options defaults,
                                                                        int64_t maxAgeSeconds) {
  if (keyBytes < kMinKeyBytes) return base::Error("session: the signing key must have at least 32 bytes");
  std::string key(keyBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
    return base::Error("session: the random source failed");
  }
  // The key is passed as a copy, so the local string still holds the bytes and can be wiped in the
  // next line.
  auto store = std::make_shared<const CookieStore>(key, std::move(defaults), maxAgeSeconds);
  OPENSSL_cleanse(key.data(), key.size());
  return store;
}

// The cookie's name is part of the signed text, so a value signed for one cookie isn't accepted
// under another name. The context is changed although the method is const; that works without a
// lock because it belongs to the calling thread.
std::string CookieStore::mac(std::string_view name, std::string_view payload) const {
  EVP_MAC_CTX* ctx = threadStore(serial_, key_).mac;
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  std::size_t outLen = 0;
  // Without a key the context starts again from its keyed state.
  if (EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(name.data()), name.size()) != 1 ||
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>("|"), 1) != 1 ||
      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1 ||
      EVP_MAC_final(ctx, out.data(), &outLen, out.size()) != 1 || outLen != kMacBytes) {
    // The digest is built in; failing here means the library is broken.
    base::LogFatal("session: HMAC-SHA256 failed");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), outLen);
}

// Two values a=1 and b=2 with start 1700000000 give the payload "1700000000|a=1&b=2"; a session
// without values ends at the bar. Escaping keeps a "&" or "=" inside a value from being read as a
// separator. The signature covers the payload before it is encoded.
std::string CookieStore::Encode(std::string_view name, const Session& session, const base::Time& started) const {
  std::string payload = base::Itoa(started.Unix());
  payload += '|';
  bool first = true;
  for (const auto& [key, value] : session.values_) {
    if (!first) payload += '&';
    first = false;
    payload += http::QueryEscape(key);
    payload += '=';
    payload += http::QueryEscape(value);
  }
  return base64URLEncode(payload) + "." + base64URLEncode(mac(name, payload));
}

base::Result<Session> CookieStore::Decode(std::string_view name, std::string_view value, const base::Time& now) const {
  if (value.size() > kMaxCookieValueBytes) return malformed();
  // Splits at the first dot. A second one would fall into the signature part, where
  // base64URLDecode refuses it.
  std::size_t dot = value.find('.');
  if (dot == std::string_view::npos) return malformed();
  auto payload = base64URLDecode(value.substr(0, dot));
  if (!payload) return std::move(payload).Err();
  auto given = base64URLDecode(value.substr(dot + 1));
  if (!given) return std::move(given).Err();
  std::string expected = mac(name, *payload);
  // CRYPTO_memcmp takes the same time wherever the bytes differ. The sizes are compared first
  // because it reads expected.size() bytes from both sides.
  if (given->size() != expected.size() || CRYPTO_memcmp(given->data(), expected.data(), expected.size()) != 0) {
    return base::Error("session: the cookie's signature is invalid");
  }

  // Signed by this store: what follows was written by Encode.
  std::size_t bar = payload->find('|');
  if (bar == std::string::npos) return malformed();
  auto startedUnix = base::ParseInt(std::string_view(*payload).substr(0, bar), 10, 64);
  if (!startedUnix) return malformed();

  Session session = New(name);
  base::Time started = base::Time::FromUnix(*startedUnix);
  // Expiry is no error: the caller gets an empty new session. With a limit of 3600 an age of
  // exactly 3600 seconds still passes, and a limit of 0 or less turns the check off.
  if (maxAge_ > 0 && now.Sub(started) > maxAge_ * base::kSecond) return session;  // expired: a new session
  http::Values values = http::ParseQuery(std::string_view(*payload).substr(bar + 1));
  for (const auto& [key, v] : values.Pairs()) session.values_[key] = v;
  // The original start is kept, so saving the session again doesn't extend its life.
  session.started_ = started;
  session.isNew_ = false;
  return session;
}

// A missing cookie gives a new session, but a malformed or wrongly signed one gives an error that
// the caller has to handle.
base::Result<Session> CookieStore::Get(const http::Request& request, std::string_view name) const {
  std::optional<std::string> value = request.CookieValue(name);
  if (!value) return New(name);
  return Verify(name, *value, base::Time::Now());
}

base::Result<Session> CookieStore::Verify(std::string_view name, std::string_view value, const base::Time& now) const {
  if (value.size() > kMaxCookieValueBytes) return malformed();
  // This reference stays valid across the call of Decode below: mac asks for the same serial,
  // finds the entry that now exists and leaves the vector unchanged.
  ThreadStore& kept = threadStore(serial_, key_);
  std::string cookie;
  cookie.reserve(name.size() + 1 + value.size());
  // The NUL keeps name and value apart; without it "a" with "bc" and "ab" with "c" would share one
  // entry.
  cookie.append(name).push_back('\0');
  cookie.append(value);
  if (auto it = kept.verified.find(cookie); it != kept.verified.end()) {
    // Signed with this store's key, verified before; only its age may have
    // changed since.
    if (maxAge_ > 0 && now.Sub(it->second.started_) > maxAge_ * base::kSecond) return New(name);
    return it->second;
  }
  base::Result<Session> decoded = Decode(name, value, now);
  // Refused and expired cookies are not remembered, so an entry in the map always stands for a
  // signature that was checked.
  if (!decoded || decoded->isNew_) return decoded;
  // Empties the whole map instead of choosing entries to drop. The cost is just that later cookies
  // are verified once more.
  if (kept.verified.size() >= kVerifiedCookiesPerThread ||
      kept.verifiedBytes + cookie.size() > kVerifiedBytesPerThread) {
    kept.verified.clear();
    kept.verifiedBytes = 0;
  }
  // Must come before the next line, which moves the string away and leaves its size unspecified.
  kept.verifiedBytes += cookie.size();
  kept.verified.emplace(std::move(cookie), *decoded);
  return decoded;
}

// Takes the session by reference because the first save gives it its start time and ends its state
// as new.
base::Result<void> CookieStore::Save(http::ResponseWriter& w, Session& session) const {
  const Options& o = session.options_;
  http::Cookie cookie{.name = session.name_,
                      .value = {},
                      .path = o.path,
                      .domain = o.domain,
                      .expires = std::nullopt,
                      .maxAge = o.maxAge,
                      .secure = o.secure,
                      .httpOnly = o.httpOnly,
                      .sameSite = o.sameSite};
  base::Time now = base::Time::Now();
  // A negative maximum age deletes the cookie: the value stays empty and the expiry date lies one
  // second after the epoch.
  if (o.maxAge < 0) {
    cookie.expires = base::Time::FromUnix(1);
  } else {
    if (session.isNew_) {
      session.started_ = now.Truncate();
      session.isNew_ = false;
    }
    cookie.value = Encode(session.name_, session, session.started_);
    // The same limit that Verify and Decode apply, so a cookie that this store would refuse to
    // read is never sent.
    if (cookie.value.size() > kMaxCookieValueBytes) return base::Error("session: the values are too long for a cookie");
    // This sets how long the browser keeps the cookie; the age limit maxAge_ is checked separately
    // on reading. With 0 no expiry date is given.
    if (o.maxAge > 0) cookie.expires = now.Add(o.maxAge * base::kSecond);
  }
  w.SetCookie(cookie);
  return base::Success();
}

}  // namespace vnx::platform::session
