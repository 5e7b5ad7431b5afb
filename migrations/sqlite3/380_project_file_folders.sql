-- A project's files lie in a folder of its row id, which no other project
-- ever gets. The projects stored before that keep their files, and the
-- paths stored to them, in the folder of their owner's and their own name,
-- which several projects may share: these are those projects with that
-- folder's two names (filled in from the names at start-up).
--
-- Folders of deleted projects are noted in the deletion's transaction and
-- forgotten once removed, so that a process ending in between leaves their
-- removal to the next start.

-- +migrate Up
CREATE TABLE project_name_folders (
    project_id     INTEGER PRIMARY KEY REFERENCES projects (id) ON DELETE CASCADE,
    owner_folder   TEXT,
    project_folder TEXT
);
INSERT INTO project_name_folders (project_id) SELECT id FROM projects;
CREATE INDEX project_name_folders_folder ON project_name_folders (owner_folder, project_folder);

CREATE TABLE removed_project_folders (
    folder TEXT PRIMARY KEY NOT NULL
);

-- +migrate Down
DROP TABLE removed_project_folders;
DROP INDEX project_name_folders_folder;
DROP TABLE project_name_folders;
