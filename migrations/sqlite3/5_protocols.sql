-- Execution protocols of cases and sequences. A protocol names its test's
-- version by number, not by row, and its preconditions by the row id they had
-- when it was recorded (no foreign key: the protocols of a case whose
-- versions were deleted still load). A case protocol of a sequence run holds
-- the sequence protocol's id in test_sequence, 0 otherwise.

-- +migrate Up
CREATE TABLE test_case_protocols (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    protocol_nr       INTEGER NOT NULL,
    test_case         INTEGER NOT NULL REFERENCES test_cases (id) ON DELETE CASCADE,
    test_version      INTEGER NOT NULL,
    test_sequence     INTEGER NOT NULL DEFAULT 0,
    project_row_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    tester            TEXT    NOT NULL DEFAULT '',
    is_anonymous      INTEGER NOT NULL DEFAULT 0,
    sut_version       TEXT    NOT NULL DEFAULT '',
    sut_variant       TEXT    NOT NULL DEFAULT '',
    execution_date    DATETIME,
    result            TEXT    NOT NULL DEFAULT '',
    comment           TEXT    NOT NULL DEFAULT '',
    other_needed_time INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX test_case_protocols_number
    ON test_case_protocols (project_row_id, test_case, test_version, protocol_nr);
CREATE INDEX test_case_protocols_case ON test_case_protocols (test_case);
CREATE INDEX test_case_protocols_sequence ON test_case_protocols (project_row_id, test_sequence);

CREATE TABLE test_case_step_protocols (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case         INTEGER NOT NULL REFERENCES test_case_protocols (id) ON DELETE CASCADE,
    case_protocol     INTEGER NOT NULL DEFAULT 0,
    needed_time       INTEGER NOT NULL DEFAULT 0,
    observed_behavior TEXT    NOT NULL DEFAULT '',
    result            TEXT    NOT NULL DEFAULT '',
    comment           TEXT    NOT NULL DEFAULT '',
    visited           INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX test_case_step_protocols_protocol ON test_case_step_protocols (test_case);

CREATE TABLE test_case_protocols_precondition_results (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    protocol_id         INTEGER NOT NULL REFERENCES test_case_protocols (id) ON DELETE CASCADE,
    precondition_id     INTEGER NOT NULL DEFAULT 0,
    precondition_result TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX test_case_protocols_precondition_results_protocol
    ON test_case_protocols_precondition_results (protocol_id);

CREATE TABLE test_sequence_protocols (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    protocol_nr       INTEGER NOT NULL,
    test_sequence     INTEGER NOT NULL REFERENCES test_sequences (id) ON DELETE CASCADE,
    test_version      INTEGER NOT NULL,
    project_row_id    INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    result            TEXT    NOT NULL DEFAULT '',
    tester            TEXT    NOT NULL DEFAULT '',
    is_anonymous      INTEGER NOT NULL DEFAULT 0,
    sut_version       TEXT    NOT NULL DEFAULT '',
    sut_variant       TEXT    NOT NULL DEFAULT '',
    execution_date    DATETIME,
    other_needed_time INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX test_sequence_protocols_number
    ON test_sequence_protocols (project_row_id, test_sequence, test_version, protocol_nr);
CREATE INDEX test_sequence_protocols_sequence ON test_sequence_protocols (test_sequence);

CREATE TABLE test_sequence_protocols_precondition_results (
    id                  INTEGER PRIMARY KEY AUTOINCREMENT,
    protocol_id         INTEGER NOT NULL REFERENCES test_sequence_protocols (id) ON DELETE CASCADE,
    precondition_id     INTEGER NOT NULL DEFAULT 0,
    precondition_result TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX test_sequence_protocols_precondition_results_protocol
    ON test_sequence_protocols_precondition_results (protocol_id);

-- +migrate Down
DROP TABLE test_sequence_protocols_precondition_results;
DROP TABLE test_sequence_protocols;
DROP TABLE test_case_protocols_precondition_results;
DROP TABLE test_case_step_protocols;
DROP TABLE test_case_protocols;
