-- Protocol numbers count per test across all its versions, so no two
-- protocols of one test case or one test sequence share a number. A task
-- item's index identifies it within its list.

-- +migrate Up
CREATE UNIQUE INDEX test_case_protocols_case_number ON test_case_protocols (test_case, protocol_nr);
CREATE UNIQUE INDEX test_sequence_protocols_sequence_number ON test_sequence_protocols (test_sequence, protocol_nr);
CREATE UNIQUE INDEX todo_items_list_item_index ON todo_items (list_id, todo_item_index);

-- +migrate Down
DROP INDEX todo_items_list_item_index;
DROP INDEX test_sequence_protocols_sequence_number;
DROP INDEX test_case_protocols_case_number;
