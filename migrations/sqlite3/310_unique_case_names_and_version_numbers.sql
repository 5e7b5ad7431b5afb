-- A test case's name is unique within its project, and a version number
-- within its case: the case store checks both inside its transactions, and
-- the schema keeps them even against a faulty writer.

-- +migrate Up
CREATE UNIQUE INDEX test_cases_project_unique_name ON test_cases (project_id, name);
CREATE UNIQUE INDEX test_case_versions_case_unique_number ON test_case_versions (test_case_id, version_nr);

-- +migrate Down
DROP INDEX test_case_versions_case_unique_number;
DROP INDEX test_cases_project_unique_name;
