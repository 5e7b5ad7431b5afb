-- The SUT variants of many case versions are read at once, by version:
-- with the variant in the index too, the links are read from the index
-- alone, without a look into the table for every link.

-- +migrate Up
CREATE INDEX test_case_version_project_variants_version_variant
    ON test_case_version_project_variants (test_case_version, project_variant);
DROP INDEX test_case_version_project_variants_version;

-- +migrate Down
CREATE INDEX test_case_version_project_variants_version ON test_case_version_project_variants (test_case_version);
DROP INDEX test_case_version_project_variants_version_variant;
