-- A test sequence's name is unique within its project, and a version number
-- within its sequence: the sequence store checks both inside its
-- transactions, and the schema keeps them even against a faulty writer.

-- +migrate Up
CREATE UNIQUE INDEX test_sequences_project_unique_name ON test_sequences (project_id, name);
CREATE UNIQUE INDEX test_sequence_versions_sequence_unique_number ON test_sequence_versions (test_sequence_id, version_nr);

-- +migrate Down
DROP INDEX test_sequence_versions_sequence_unique_number;
DROP INDEX test_sequences_project_unique_name;
