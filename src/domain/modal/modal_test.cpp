/*
 * Checks the shared delete dialog texts: all four titles must start with a blank, and two of the
 * element ids are pinned to their exact spelling.
 */
#include "domain/modal/modal.h"

#include <gtest/gtest.h>

namespace vnx::domain::modal {
namespace {

TEST(DeleteMessages, HeadersKeepTheirLeadingBlank) {
  for (const DeleteMessage* m :
       {&LabelDeleteMessage, &ProjectDeleteMessage, &TestCaseDeleteMessage, &TestSequenceDeleteMessage}) {
    EXPECT_EQ(m->Header.front(), ' ') << m->Header;
  }
  EXPECT_EQ(TestSequenceDeleteMessage.ModalID, "deleteTestSequence");
  EXPECT_EQ(LabelDeleteMessage.DeleteButtonID, "buttonDeleteLabels");
}

}  // namespace
}  // namespace vnx::domain::modal
