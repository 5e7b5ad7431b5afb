-- Task lists: one list per user, items made by tester assignment. An item
-- refers to a test case or a test sequence by row id and kind (0 case,
-- 1 sequence); the items of a deleted test go with it.

-- +migrate Up
CREATE TABLE todo_lists (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL UNIQUE REFERENCES users (id) ON DELETE CASCADE
);

CREATE TABLE todo_items (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    todo_item_index INTEGER NOT NULL,
    list_id         INTEGER NOT NULL REFERENCES todo_lists (id) ON DELETE CASCADE,
    author_id       INTEGER NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    project_id      INTEGER NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
    type            INTEGER NOT NULL DEFAULT 0,
    reference_id    INTEGER NOT NULL,
    reference_type  INTEGER NOT NULL,
    deadline        DATETIME,
    creation_date   DATETIME,
    done            INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX todo_items_list_index ON todo_items (list_id, todo_item_index);
CREATE INDEX todo_items_project ON todo_items (project_id);
CREATE INDEX todo_items_author ON todo_items (author_id);
CREATE INDEX todo_items_reference ON todo_items (reference_type, reference_id);

CREATE TRIGGER todo_items_of_deleted_case AFTER DELETE ON test_cases
BEGIN
    DELETE FROM todo_items WHERE reference_type = 0 AND reference_id = OLD.id;
END;

CREATE TRIGGER todo_items_of_deleted_sequence AFTER DELETE ON test_sequences
BEGIN
    DELETE FROM todo_items WHERE reference_type = 1 AND reference_id = OLD.id;
END;

-- +migrate Down
DROP TRIGGER todo_items_of_deleted_sequence;
DROP TRIGGER todo_items_of_deleted_case;
DROP TABLE todo_items;
DROP TABLE todo_lists;
