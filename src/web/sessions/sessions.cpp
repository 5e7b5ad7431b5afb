#include "web/sessions/sessions.h"

#include <fmt/format.h>

#include "platform/crypto/base64.h"
#include "platform/base/text.h"
#include "platform/crypto/random.h"
#include "store/database.h"

namespace vnx::web::sessions {

namespace session = vnx::platform::session;
using domain::user::User;

namespace {

// Whether the client reached the TLS proxy in front of the server by HTTPS:
// the first (the client's own) scheme of "X-Forwarded-Proto". The header is
// the client's to choose when no proxy sets it, but all it can do is keep
// its own cookie off plain HTTP.
bool cameOverTLS(const http::Request& r) {
  std::string_view proto = r.Header().Get(kForwardedProtoHeader);
  proto = base::TrimSpace(proto.substr(0, proto.find(',')));
  return base::EqualFoldAscii(proto, "https");
}

// The user store on the shared database engine.
class usersLookup final : public userDAO {
 public:
  explicit usersLookup(std::shared_ptr<const store::Users> users) : users_(std::move(users)) {}
  base::Result<std::optional<User>> Get(const domain::id::ActorID& name) const override { return users_->Get(name); }

 private:
  std::shared_ptr<const store::Users> users_;
};

}  // namespace

std::string CookieNameFor(const base::Time& bootTime) {
  base::Time t = bootTime.UTC();
  return fmt::format("User-Session{}{}{}{}{}", t.Year(), t.YearDay(), t.Hour(), t.Minute(), t.Second());
}

Store::Store(std::shared_ptr<const session::CookieStore> cookies, std::shared_ptr<const userDAO> users,
             base::Time bootTime)
    : store_(std::move(cookies)),
      users_(std::move(users)),
      bootTime_(bootTime.UTC()),
      cookieName_(CookieNameFor(bootTime_)),
      open_(std::make_shared<openSessions>(kSessionMaxAge)) {}

base::Result<std::optional<User>> Store::GetCurrent(const http::Request& r) const {
  auto s = store_->Get(r, cookieName_);
  if (!s) return std::move(s).Err();
  const std::string* name = s->Get(kUserIDKey);
  if (name == nullptr) return std::optional<User>();
  const std::string* id = s->Get(kSessionIDKey);
  if (id == nullptr || !open_->IsOpen(*name, *id)) return std::optional<User>();
  auto user = users_->Get(domain::id::ActorID(*name));
  if (!user) return std::move(user).Err();
  if (!user->has_value()) return base::Errorf("couldn't resolve user with id {}", *name);
  const std::string* stamp = s->Get(kCredentialStampKey);
  if (stamp == nullptr || *stamp != std::to_string((*user)->CredentialStamp)) return std::optional<User>();
  return std::move(user).Value();
}

base::Result<void> Store::StartFor(http::ResponseWriter& w, const http::Request& r, const User& user) const {
  // A cookie the request still carries (of a session that has ended) must
  // at least be readable; the new session takes nothing from it, not even
  // its start, so that it lasts its whole lifetime.
  if (auto old = store_->Get(r, cookieName_); !old) return std::move(old).Err();
  session::Session s = store_->New(cookieName_);
  auto id = platform::crypto::RandomBytes(kSessionIDBytes);
  if (!id) return std::move(id).Err();
  const std::string sessionID = platform::crypto::Base64Encode(*id);
  s.CookieOptions().maxAge = kSessionMaxAge;
  s.CookieOptions().secure = cameOverTLS(r);
  s.Set(kUserIDKey, user.Name);
  s.Set(kSessionIDKey, sessionID);
  s.Set(kCredentialStampKey, std::to_string(user.CredentialStamp));
  if (auto saved = store_->Save(w, s); !saved) return saved;
  open_->Open(user.Name, sessionID, s.Started(), base::Time::Now());
  return base::Success();
}

base::Result<void> Store::EndFor(http::ResponseWriter& w, const http::Request& r) const {
  auto s = store_->Get(r, cookieName_);
  if (!s) return std::move(s).Err();
  const std::string* name = s->Get(kUserIDKey);
  const std::string* id = s->Get(kSessionIDKey);
  if (name != nullptr && id != nullptr && !s->IsNew()) open_->Close(*name, *id);
  s->CookieOptions().maxAge = -1;
  s->CookieOptions().secure = cameOverTLS(r);
  return store_->Save(w, *s);
}

void Store::DeleteCookie(http::ResponseWriter& w) const {
  session::Session s = store_->New(cookieName_);
  s.CookieOptions().maxAge = -1;
  // Deleting writes no value, so it cannot fail.
  (void)store_->Save(w, s);
}

base::Result<std::shared_ptr<const session::CookieStore>> NewCookieStore() {
  session::Options options;
  options.path = "/";
  options.httpOnly = true;
  options.sameSite = http::SameSite::kLax;
  options.maxAge = kSessionMaxAge;
  return session::CookieStore::NewRandom(kSessionKeyBytes, options, kSessionMaxAge);
}

base::Result<std::shared_ptr<const Store>> NewSessionStore(const std::shared_ptr<platform::orm::Engine>& engine,
                                                           std::shared_ptr<const session::CookieStore> cookies,
                                                           std::shared_ptr<const userDAO> users) {
  base::Time bootTime = base::Time::Now();
  if (cookies == nullptr) {
    auto made = NewCookieStore();
    if (!made) return std::move(made).Err();
    cookies = std::move(made).Value();
  }
  if (users == nullptr) users = std::make_shared<usersLookup>(store::GetUserStore(engine));
  return std::make_shared<const Store>(std::move(cookies), std::move(users), bootTime);
}

}  // namespace vnx::web::sessions
