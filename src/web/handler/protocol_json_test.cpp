#include "web/handler/protocol_json.h"

#include <gtest/gtest.h>

namespace vnx::web::handler {
namespace {

TEST(ProtocolJson, NamesNoTesterOfAnAnonymousRun) {
  for (bool anonymous : {false, true}) {
    domain::test::CaseExecutionProtocol c;
    c.UserName = "admin";
    c.IsAnonymous = anonymous;
    domain::test::SequenceExecutionProtocol s;
    s.UserName = "admin";
    s.IsAnonymous = anonymous;
    for (const platform::base::Json& json : {ProtocolJson(c), ProtocolJson(s)}) {
      EXPECT_EQ(json.at("UserName"), anonymous ? "" : "admin");
      EXPECT_EQ(json.at("IsAnonymous"), anonymous);
    }
  }
}

}  // namespace
}  // namespace vnx::web::handler
