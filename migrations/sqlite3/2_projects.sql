-- Projects with their SUT versions and variants, labels, roles and members.
-- Everything that hangs from a project goes with it.

-- +migrate Up
CREATE TABLE projects (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    owner_id      INTEGER NOT NULL REFERENCES owners (id) ON DELETE CASCADE,
    name          TEXT    NOT NULL,
    description   TEXT    NOT NULL DEFAULT '',
    image         TEXT    NOT NULL DEFAULT '',
    visibility    INTEGER NOT NULL DEFAULT 0,
    creation_date DATETIME,
    UNIQUE (owner_id, name)
);
CREATE INDEX projects_owner_visibility ON projects (owner_id, visibility);

CREATE TABLE project_versions (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name       TEXT    NOT NULL
);
CREATE INDEX project_versions_project_name ON project_versions (project_id, name);

CREATE TABLE project_variants (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    version_id INTEGER NOT NULL REFERENCES project_versions (id) ON DELETE CASCADE,
    name       TEXT    NOT NULL
);
CREATE INDEX project_variants_version_name ON project_variants (version_id, name);

CREATE TABLE project_labels (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id  INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name        TEXT    NOT NULL,
    description TEXT    NOT NULL DEFAULT '',
    color       TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX project_labels_project_name ON project_labels (project_id, name);

CREATE TABLE project_roles (
    id                 INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id         INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    name               TEXT    NOT NULL,
    display_project    INTEGER NOT NULL DEFAULT 0,
    execute            INTEGER NOT NULL DEFAULT 0,
    create_case        INTEGER NOT NULL DEFAULT 0,
    edit_case          INTEGER NOT NULL DEFAULT 0,
    delete_case        INTEGER NOT NULL DEFAULT 0,
    duplicate_case     INTEGER NOT NULL DEFAULT 0,
    assign_case        INTEGER NOT NULL DEFAULT 0,
    create_sequence    INTEGER NOT NULL DEFAULT 0,
    edit_sequence      INTEGER NOT NULL DEFAULT 0,
    delete_sequence    INTEGER NOT NULL DEFAULT 0,
    duplicate_sequence INTEGER NOT NULL DEFAULT 0,
    assign_sequence    INTEGER NOT NULL DEFAULT 0,
    edit_members       INTEGER NOT NULL DEFAULT 0,
    edit_project       INTEGER NOT NULL DEFAULT 0,
    delete_project     INTEGER NOT NULL DEFAULT 0,
    edit_permissions   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX project_roles_project_name ON project_roles (project_id, name);

-- A membership goes with its project, its user and its role: the project
-- store deletes a removed role and then writes all memberships anew.
CREATE TABLE project_membership_user (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id   INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    user_id      INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role_id      INTEGER NOT NULL REFERENCES project_roles (id) ON DELETE CASCADE,
    member_since DATETIME
);
CREATE INDEX project_membership_user_project ON project_membership_user (project_id);
CREATE INDEX project_membership_user_user ON project_membership_user (user_id);
CREATE INDEX project_membership_user_role ON project_membership_user (role_id);

-- +migrate Down
DROP TABLE project_membership_user;
DROP TABLE project_roles;
DROP TABLE project_labels;
DROP TABLE project_variants;
DROP TABLE project_versions;
DROP TABLE projects;
