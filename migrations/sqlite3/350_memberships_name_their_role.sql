-- A membership names its role by name instead of pointing at the role's
-- row: removing a role keeps the memberships that held it, and they count
-- as no membership until a role of that name exists again. A user holds
-- at most one membership of a project; of duplicates, the newest row stays.

-- +migrate Up
CREATE TABLE project_membership_user_by_name (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id   INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    user_id      INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role_name    TEXT    NOT NULL,
    member_since DATETIME,
    UNIQUE (project_id, user_id)
);
INSERT INTO project_membership_user_by_name (id, project_id, user_id, role_name, member_since)
    SELECT m.id, m.project_id, m.user_id, r.name, m.member_since
    FROM project_membership_user m JOIN project_roles r ON r.id = m.role_id
    WHERE m.id IN (SELECT max(id) FROM project_membership_user GROUP BY project_id, user_id);
DROP TABLE project_membership_user;
ALTER TABLE project_membership_user_by_name RENAME TO project_membership_user;
CREATE INDEX project_membership_user_user ON project_membership_user (user_id);
CREATE INDEX project_membership_user_project_role ON project_membership_user (project_id, role_name);

-- +migrate Down
CREATE TABLE project_membership_user_by_id (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id   INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    user_id      INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role_id      INTEGER NOT NULL REFERENCES project_roles (id) ON DELETE CASCADE,
    member_since DATETIME
);
INSERT INTO project_membership_user_by_id (id, project_id, user_id, role_id, member_since)
    SELECT m.id, m.project_id, m.user_id, r.id, m.member_since
    FROM project_membership_user m
    JOIN project_roles r ON r.project_id = m.project_id AND r.name = m.role_name
    WHERE r.id = (SELECT min(id) FROM project_roles WHERE project_id = m.project_id AND name = m.role_name);
DROP TABLE project_membership_user;
ALTER TABLE project_membership_user_by_id RENAME TO project_membership_user;
CREATE INDEX project_membership_user_project ON project_membership_user (project_id);
CREATE INDEX project_membership_user_user ON project_membership_user (user_id);
CREATE INDEX project_membership_user_role ON project_membership_user (role_id);
