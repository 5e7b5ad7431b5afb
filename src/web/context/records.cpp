/*
 * Turns shared pointers to domain records into values the templates can read. Behind each record
 * conversion stands one accessor, such as UserType(), whose type description (fields, text form,
 * JSON form) is built on the first call and reused by later ones; ToTemplateValue hands the
 * pointer to that description's Wrap. ActorID is the exception: it has no description and becomes
 * plain text. Because the descriptions are function-local statics, C++ builds them once even when
 * several threads make the first call together, and no start-up order between source files
 * matters.
 */
#include "web/context/records.h"

#include <fmt/format.h>

namespace tmpl = vnx::platform::tmpl;

namespace vnx::domain::id {
tmpl::Value ToTemplateValue(const std::shared_ptr<const ActorID>& id) {
  // The check has to precede the dereference below; a null id becomes a default-constructed Value.
  if (id == nullptr) return tmpl::Value();
  return tmpl::Value(id->Actor());
}
}  // namespace vnx::domain::id

namespace vnx::domain::user {
namespace {
const tmpl::RecordType<User>& UserType() {
  // The & takes the address of what the last chain call returns, so each builder step must hand
  // back a reference to the object that new made. The object is not deleted, so it stays usable by
  // code that still runs while the program's statics are being destroyed.
  static const auto* type = &(new tmpl::RecordType<User>("User"))
                                 ->TableFields()
                                 .Printer([](const User& u) {
                                   // Doubled braces are fmt's escape for a literal one, so the
                                   // text comes out as {DisplayName:… Name:…} with single braces.
                                   return fmt::format("{{DisplayName:{} Name:{} Email:{} IsAdmin:{}}}", u.DisplayName,
                                                      u.Name, u.Email, u.IsAdmin);
                                 })
                                 .Json([](const User& u) { return ToJson(u); });
  return *type;
}
}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const User>& user) { return UserType().Wrap(user); }
}  // namespace vnx::domain::user

namespace vnx::domain::group {
namespace {
// Fields are bound one by one here, not through TableFields. The string is the name a template
// writes, the member pointer is where the value comes from, so renaming the C++ member alone
// leaves the templates working.
const tmpl::RecordType<Group>& GroupType() {
  static const auto* type = &(new tmpl::RecordType<Group>("Group"))
                                 ->Field("Name", &Group::Name)
                                 .Field("Description", &Group::Description)
                                 .Field("Visibility", &Group::Visibility)
                                 .Field("CreationDate", &Group::CreationDate)
                                 .Printer([](const Group& g) { return fmt::format("{{Name:{}}}", g.Name); })
                                 .Json([](const Group& g) { return ToJson(g); });
  return *type;
}
}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const Group>& group) { return GroupType().Wrap(group); }
}  // namespace vnx::domain::group

namespace vnx::domain::project {
namespace {

const tmpl::RecordType<Permissions>& PermissionsType() {
  // The lambda is called on the spot by the () at its end, so the steps in it run once, as part of
  // initialising the static.
  static const auto* type = [] {
    auto* t = new tmpl::RecordType<Permissions>("Permissions");
    t->TableFields();
    t->Printer([](const Permissions& p) {
      std::string out = "{";
      for (const PermissionFlag& f : kPermissionFlags) {
        // On the first flag out holds just the opening brace (size 1) and gets no space; from the
        // second flag on the size is larger and a space goes in between, as in "{A:… B:…}".
        if (out.size() > 1) out += ' ';
        // f.flag is a pointer to member, and p.*(f.flag) reads that member from this record. An
        // entry added to kPermissionFlags is therefore printed without a change here.
        out += fmt::format("{}:{}", f.name, p.*(f.flag));
      }
      return out + "}";
    });
    t->Json([](const Permissions& p) { return ToJson(p); });
    return t;
  }();
  return *type;
}

const tmpl::RecordType<Role>& RoleType() {
  static const auto* type = &(new tmpl::RecordType<Role>("Role"))
                                 ->TableFields()
                                 .Printer([](const Role& r) { return fmt::format("{{Name:{}}}", r.Name); })
                                 .Json([](const Role& r) { return ToJson(r); });
  return *type;
}

// No Printer is set, so the text form of a label is whatever RecordType supplies by itself.
const tmpl::RecordType<Label>& LabelType() {
  static const auto* type =
      &(new tmpl::RecordType<Label>("Label"))->TableFields().Json([](const Label& l) { return ToJson(l); });
  return *type;
}

// The text form is the bare name without braces, unlike that of Role, so printing a variant in a
// template gives something a user can read.
const tmpl::RecordType<Variant>& VariantType() {
  static const auto* type = &(new tmpl::RecordType<Variant>("Variant"))
                                 ->TableFields()
                                 .Printer([](const Variant& v) { return v.Name; })
                                 .Json([](const Variant& v) { return ToJson(v); });
  return *type;
}

const tmpl::RecordType<Version>& VersionType() {
  static const auto* type = &(new tmpl::RecordType<Version>("Version"))
                                 ->TableFields()
                                 .Printer([](const Version& v) { return v.Name; })
                                 .Json([](const Version& v) { return ToJson(v); });
  return *type;
}

// As with labels, just the field table and the JSON form are given; the text form is left to
// RecordType.
const tmpl::RecordType<UserMembership>& MembershipType() {
  static const auto* type =
      &(new tmpl::RecordType<UserMembership>("UserMembership"))->TableFields().Json([](const UserMembership& m) {
        return ToJson(m);
      });
  return *type;
}

// The owner is printed through Actor(), the same accessor the ActorID conversion uses, so both
// show the same text.
const tmpl::RecordType<Project>& ProjectType() {
  static const auto* type =
      &(new tmpl::RecordType<Project>("Project"))
           ->TableFields()  // UserMembers keyed by the member's name, in name order
           .Printer([](const Project& p) { return fmt::format("{{Owner:{} Name:{}}}", p.Owner.Actor(), p.Name); })
           .Json([](const Project& p) { return ToJson(p); });
  return *type;
}

}  // namespace

// These overloads differ only in the pointed-to type, which picks the description. None of them
// looks at the pointer, so a null record reaches Wrap as it is.
tmpl::Value ToTemplateValue(const std::shared_ptr<const Permissions>& p) { return PermissionsType().Wrap(p); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Role>& r) { return RoleType().Wrap(r); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Label>& l) { return LabelType().Wrap(l); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Variant>& v) { return VariantType().Wrap(v); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Version>& v) { return VersionType().Wrap(v); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const UserMembership>& m) { return MembershipType().Wrap(m); }
tmpl::Value ToTemplateValue(const std::shared_ptr<const Project>& p) { return ProjectType().Wrap(p); }
}  // namespace vnx::domain::project

namespace vnx::domain::system {
namespace {
// A settings member becomes visible to templates by its Field line here. The Method entry instead
// runs its function when a template asks for it, and ignores the arguments it is given.
const tmpl::RecordType<SystemSettings>& SettingsType() {
  using S = SystemSettings;
  static const auto* type =
      &(new tmpl::RecordType<S>("SystemSettings"))
           ->Field("Id", &S::Id)
           .Field("IsDisplayGlobalMessage", &S::IsDisplayGlobalMessage)
           .Field("IsAccessAllowed", &S::IsAccessAllowed)
           .Field("IsRegistrationAllowed", &S::IsRegistrationAllowed)
           .Field("IsEmailVerification", &S::IsEmailVerification)
           .Field("IsGlobalMessageExpirationDate", &S::IsGlobalMessageExpirationDate)
           .Field("GlobalMessage", &S::GlobalMessage)
           .Field("GlobalMessageType", &S::GlobalMessageType)
           .Field("GlobalMessageTimeStamp", &S::GlobalMessageTimeStamp)
           .Field("GlobalMessageExpirationDate", &S::GlobalMessageExpirationDate)
           .Field("GlobalMessageExpirationDateUnix", &S::GlobalMessageExpirationDateUnix)
           .Method(
               "GetExpirationDateForDatePicker",
               [](const S& s, tmpl::Args) -> tmpl::Result { return tmpl::Value(s.GetExpirationDateForDatePicker()); })
           .Printer([](const S& s) {
             // Only four of the fields go into the text form; a template that needs another one
             // has to name it.
             return fmt::format("{{Id:{} IsDisplayGlobalMessage:{} GlobalMessage:{} GlobalMessageType:{}}}", s.Id,
                                s.IsDisplayGlobalMessage, s.GlobalMessage, s.GlobalMessageType);
           })
           .Json([](const S& s) { return ToJson(s); });
  return *type;
}
}  // namespace

tmpl::Value ToTemplateValue(const std::shared_ptr<const SystemSettings>& s) { return SettingsType().Wrap(s); }
}  // namespace vnx::domain::system
