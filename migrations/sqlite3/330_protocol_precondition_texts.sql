-- A case protocol names its preconditions by row id, and the rows go with
-- the case's versions when the case is deleted, while its protocols stay.
-- The texts are kept beside the results then, so that such a protocol
-- still shows what was checked.

-- +migrate Up
ALTER TABLE test_case_protocols_precondition_results ADD COLUMN precondition_content TEXT NOT NULL DEFAULT '';

-- +migrate Down
ALTER TABLE test_case_protocols_precondition_results DROP COLUMN precondition_content;
