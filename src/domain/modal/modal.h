#pragma once

// The texts of the delete confirmation dialogs: title, question, and the
// element ids of the dialog and of its delete button. Each title begins with
// a blank.

#include <string>
#include <vector>

namespace vnx::domain::modal {

struct DeleteMessage {
  std::string Header;
  std::string Message;
  std::string ModalID;
  std::string DeleteButtonID;
  // The name of the record the dialog deletes, shown in it; empty where the
  // dialog serves several records.
  std::string Item;
  // The test sequences that list the record and lose it with it (for a
  // case: those whose newest version lists it), named in the dialog so
  // that none loses a case unasked.
  std::vector<std::string> HeldBy;

  friend bool operator==(const DeleteMessage&, const DeleteMessage&) = default;
};

inline const DeleteMessage LabelDeleteMessage{" Delete Label",
                                              "Do you really want to delete the label? This is irreversible!",
                                              "deleteLabels",
                                              "buttonDeleteLabels",
                                              "",
                                              {}};
inline const DeleteMessage ProjectDeleteMessage{" Delete Project",
                                                "Do you really want to delete the project? This is irreversible!",
                                                "deleteProject",
                                                "buttonDeleteProject",
                                                "",
                                                {}};
inline const DeleteMessage TestCaseDeleteMessage{" Delete Test Case",
                                                 "Do you really want to delete the test case? This is irreversible!",
                                                 "deleteTestCase",
                                                 "buttonDeleteTestCase",
                                                 "",
                                                 {}};
inline const DeleteMessage TestSequenceDeleteMessage{
    " Delete Test Sequence",
    "Do you really want to delete the test sequence? This is irreversible!",
    "deleteTestSequence",
    "buttonDeleteTestSequence",
    "",
    {}};

}  // namespace vnx::domain::modal
