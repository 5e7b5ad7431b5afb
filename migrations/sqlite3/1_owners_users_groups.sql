-- Actors: users and groups share one name space through "owners"; a user's
-- or group's row takes the id of its owners row.

-- +migrate Up
CREATE TABLE owners (
    id   INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT    NOT NULL UNIQUE
);

CREATE TABLE users (
    id                INTEGER PRIMARY KEY AUTOINCREMENT REFERENCES owners (id) ON DELETE CASCADE,
    name              TEXT    NOT NULL UNIQUE,
    display_name      TEXT    NOT NULL DEFAULT '',
    email             TEXT    NOT NULL DEFAULT '',
    registration_date DATETIME,
    is_admin          INTEGER NOT NULL DEFAULT 0,
    password_hash     BLOB
);
CREATE INDEX users_email ON users (email);

CREATE TABLE "groups" (
    id            INTEGER PRIMARY KEY AUTOINCREMENT REFERENCES owners (id) ON DELETE CASCADE,
    name          TEXT    NOT NULL UNIQUE,
    description   TEXT    NOT NULL DEFAULT '',
    visibility    INTEGER NOT NULL DEFAULT 0,
    creation_date DATETIME
);

-- +migrate Down
DROP TABLE "groups";
DROP TABLE users;
DROP TABLE owners;
