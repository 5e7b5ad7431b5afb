#pragma once

// For the tests of the JSON answers: the records as a reader sees them, told
// over the records themselves rather than through the writers, so that the
// answers can be checked against it. Every tester's "Email" of every
// version (and, for a sequence, of every version of its cases) is blanked
// that the reader (null: an anonymous visitor) may not see by
// domain::user::MaySeeEmail.

#include <map>
#include <string>

#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"

namespace vnx::web::handler::json {

inline void HideTesterEmails(std::map<std::string, domain::user::User>& testers, const domain::user::User* reader) {
  for (auto& [name, tester] : testers) {
    if (!domain::user::MaySeeEmail(tester, reader)) tester.Email.clear();
  }
}

inline void HideTesterEmails(domain::test::Case& c, const domain::user::User* reader) {
  for (domain::test::CaseVersion& v : c.TestCaseVersions) HideTesterEmails(v.Tester, reader);
}

inline void HideTesterEmails(domain::test::Sequence& s, const domain::user::User* reader) {
  for (domain::test::SequenceVersion& v : s.SequenceVersions) {
    HideTesterEmails(v.Tester, reader);
    for (domain::test::Case& c : v.Cases) HideTesterEmails(c, reader);
  }
}

}  // namespace vnx::web::handler::json
