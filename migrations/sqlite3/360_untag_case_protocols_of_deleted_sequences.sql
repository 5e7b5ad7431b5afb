-- A case protocol run inside a sequence run is tagged with the sequence
-- protocol's row id. The sequence protocols go with their deleted sequence,
-- while the case protocols stay with their cases: they are untagged then
-- (test_sequence 0, as for a protocol run on its own), so that no tag names
-- a sequence protocol that no longer exists. The tags that earlier
-- deletions left behind are cleared here, and so are the task items of
-- tests that are gone.

-- +migrate Up
CREATE TRIGGER case_protocols_of_deleted_sequence_protocol AFTER DELETE ON test_sequence_protocols
BEGIN
    UPDATE test_case_protocols SET test_sequence = 0
    WHERE project_row_id = OLD.project_row_id AND test_sequence = OLD.id;
END;

UPDATE test_case_protocols SET test_sequence = 0
WHERE test_sequence <> 0 AND test_sequence NOT IN (SELECT id FROM test_sequence_protocols);

DELETE FROM todo_items
WHERE (reference_type = 0 AND reference_id NOT IN (SELECT test_case_id FROM test_case_versions))
   OR (reference_type = 1 AND reference_id NOT IN (SELECT id FROM test_sequences));

-- +migrate Down
DROP TRIGGER case_protocols_of_deleted_sequence_protocol;
