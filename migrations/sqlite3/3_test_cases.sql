-- Test cases and their append-only versions with steps, preconditions, SUT
-- variant links and testers, and the cases' label links.

-- +migrate Up
CREATE TABLE test_cases (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name       TEXT    NOT NULL
);
CREATE INDEX test_cases_project_name ON test_cases (project_id, name);

CREATE TABLE test_case_versions (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case_id  INTEGER NOT NULL REFERENCES test_cases (id) ON DELETE CASCADE,
    version_nr    INTEGER NOT NULL,
    description   TEXT    NOT NULL DEFAULT '',
    duration      INTEGER NOT NULL DEFAULT 0,
    message       TEXT    NOT NULL DEFAULT '',
    is_minor      INTEGER NOT NULL DEFAULT 0,
    creation_date DATETIME
);
CREATE INDEX test_case_versions_case ON test_case_versions (test_case_id, version_nr);

CREATE TABLE test_steps (
    id                   INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case_version_id INTEGER NOT NULL REFERENCES test_case_versions (id) ON DELETE CASCADE,
    step_index           INTEGER NOT NULL DEFAULT 0,
    action               TEXT    NOT NULL DEFAULT '',
    expected_result      TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX test_steps_version ON test_steps (test_case_version_id);

CREATE TABLE test_case_preconditions (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    test_version INTEGER NOT NULL REFERENCES test_case_versions (id) ON DELETE CASCADE,
    content      TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX test_case_preconditions_version ON test_case_preconditions (test_version);

CREATE TABLE test_case_version_project_variants (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case_version INTEGER NOT NULL REFERENCES test_case_versions (id) ON DELETE CASCADE,
    project_variant   INTEGER NOT NULL REFERENCES project_variants (id) ON DELETE CASCADE
);
CREATE INDEX test_case_version_project_variants_version ON test_case_version_project_variants (test_case_version);
CREATE INDEX test_case_version_project_variants_variant ON test_case_version_project_variants (project_variant);

CREATE TABLE test_case_version_testers (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case_version INTEGER NOT NULL REFERENCES test_case_versions (id) ON DELETE CASCADE,
    user_id           INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE
);
CREATE INDEX test_case_version_testers_version ON test_case_version_testers (test_case_version);
CREATE INDEX test_case_version_testers_user ON test_case_version_testers (user_id);

CREATE TABLE test_case_labels (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    test_case INTEGER NOT NULL REFERENCES test_cases (id) ON DELETE CASCADE,
    label     INTEGER NOT NULL REFERENCES project_labels (id) ON DELETE CASCADE
);
CREATE INDEX test_case_labels_case ON test_case_labels (test_case);
CREATE INDEX test_case_labels_label ON test_case_labels (label);

-- +migrate Down
DROP TABLE test_case_labels;
DROP TABLE test_case_version_testers;
DROP TABLE test_case_version_project_variants;
DROP TABLE test_case_preconditions;
DROP TABLE test_steps;
DROP TABLE test_case_versions;
DROP TABLE test_cases;
