-- Test sequences and their append-only versions with preconditions, ordered
-- case lists and testers, and the sequences' label links.

-- +migrate Up
CREATE TABLE test_sequences (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name       TEXT    NOT NULL
);
CREATE INDEX test_sequences_project_name ON test_sequences (project_id, name);

CREATE TABLE test_sequence_versions (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    test_sequence_id INTEGER NOT NULL REFERENCES test_sequences (id) ON DELETE CASCADE,
    version_nr       INTEGER NOT NULL,
    description      TEXT    NOT NULL DEFAULT '',
    message          TEXT    NOT NULL DEFAULT '',
    is_minor         INTEGER NOT NULL DEFAULT 0,
    creation_date    DATETIME
);
CREATE INDEX test_sequence_versions_sequence ON test_sequence_versions (test_sequence_id, version_nr);

CREATE TABLE test_sequence_preconditions (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    test_version INTEGER NOT NULL REFERENCES test_sequence_versions (id) ON DELETE CASCADE,
    content      TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX test_sequence_preconditions_version ON test_sequence_preconditions (test_version);

CREATE TABLE test_sequence_version_test_cases (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    test_sequence_version INTEGER NOT NULL REFERENCES test_sequence_versions (id) ON DELETE CASCADE,
    test_case             INTEGER NOT NULL REFERENCES test_cases (id) ON DELETE CASCADE,
    case_index            INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX test_sequence_version_test_cases_version
    ON test_sequence_version_test_cases (test_sequence_version, case_index);
CREATE INDEX test_sequence_version_test_cases_case ON test_sequence_version_test_cases (test_case);

CREATE TABLE test_sequence_version_testers (
    id                    INTEGER PRIMARY KEY AUTOINCREMENT,
    test_sequence_version INTEGER NOT NULL REFERENCES test_sequence_versions (id) ON DELETE CASCADE,
    user_id               INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE
);
CREATE INDEX test_sequence_version_testers_version ON test_sequence_version_testers (test_sequence_version);
CREATE INDEX test_sequence_version_testers_user ON test_sequence_version_testers (user_id);

CREATE TABLE test_sequence_labels (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    test_sequence INTEGER NOT NULL REFERENCES test_sequences (id) ON DELETE CASCADE,
    label         INTEGER NOT NULL REFERENCES project_labels (id) ON DELETE CASCADE
);
CREATE INDEX test_sequence_labels_sequence ON test_sequence_labels (test_sequence);
CREATE INDEX test_sequence_labels_label ON test_sequence_labels (label);

-- +migrate Down
DROP TABLE test_sequence_labels;
DROP TABLE test_sequence_version_testers;
DROP TABLE test_sequence_version_test_cases;
DROP TABLE test_sequence_preconditions;
DROP TABLE test_sequence_versions;
DROP TABLE test_sequences;
