#pragma once
// Files as older versions of the program left them, written out by hand from each
// version's layout, so the upgrade is tested against what is really on users' disks.

namespace sw::testing {

// Version 2: the case table, tasks, deadlines (seven columns), notes, tags unique by
// case and name, activities and known paths (four columns).
inline constexpr const char* kSchemaV2 = R"SQL(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE workspaces (
  workspace_id TEXT PRIMARY KEY, document_fingerprint TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '', workspace_type TEXT NOT NULL DEFAULT 'standard',
  status TEXT NOT NULL DEFAULT 'active', created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  last_opened_at TEXT, metadata_version INTEGER NOT NULL DEFAULT 1);
CREATE INDEX idx_workspaces_document_fingerprint ON workspaces (document_fingerprint);
CREATE TABLE tasks (task_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'pending', due_at TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE TABLE deadlines (deadline_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, title TEXT NOT NULL,
  due_at TEXT NOT NULL, is_completed INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE TABLE notes (note_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, content TEXT NOT NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE TABLE tags (tag_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, name TEXT NOT NULL, color TEXT,
  created_at TEXT NOT NULL, UNIQUE (workspace_id, name),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE TABLE activities (activity_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, activity_type TEXT NOT NULL,
  summary TEXT NOT NULL, created_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE TABLE fingerprint_paths (document_fingerprint TEXT PRIMARY KEY, last_known_path TEXT NOT NULL,
  display_name TEXT NOT NULL, last_seen_at TEXT NOT NULL);
CREATE INDEX idx_tasks_workspace_id ON tasks (workspace_id);
CREATE INDEX idx_deadlines_workspace_id ON deadlines (workspace_id);
CREATE INDEX idx_notes_workspace_id ON notes (workspace_id);
CREATE INDEX idx_tags_workspace_id ON tags (workspace_id);
CREATE INDEX idx_activities_workspace_id ON activities (workspace_id);
INSERT INTO schema_version (version) VALUES (2);
)SQL";

// Steps 3 and 4: tags on pages with a badge scale.
inline constexpr const char* kToV4 = R"SQL(
DROP TABLE tags;
CREATE TABLE tags (tag_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, name TEXT NOT NULL, color TEXT,
  page_number INTEGER NOT NULL DEFAULT 1, pos_x REAL NOT NULL DEFAULT 0.85, pos_y REAL NOT NULL DEFAULT 0.04,
  created_at TEXT NOT NULL, scale REAL NOT NULL DEFAULT 1.0, UNIQUE (workspace_id, name, page_number),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE INDEX idx_tags_workspace_id ON tags (workspace_id);
CREATE INDEX idx_tags_workspace_page ON tags (workspace_id, page_number);
UPDATE schema_version SET version = 4;
)SQL";

// Step 5: profession and the first form of document links.
inline constexpr const char* kToV5 = R"SQL(
ALTER TABLE workspaces ADD COLUMN profession TEXT NOT NULL DEFAULT 'legal';
CREATE TABLE workspace_documents (link_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
  document_fingerprint TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0, added_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE INDEX idx_workspace_documents_workspace_id ON workspace_documents (workspace_id);
UPDATE schema_version SET version = 5;
)SQL";

// Steps 6 to 8: folder links, link kinds, logical documents, versions, the search index.
inline constexpr const char* kToV8 = R"SQL(
CREATE TABLE workspace_folder_links (link_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
  folder_path TEXT NOT NULL, label TEXT, is_primary INTEGER NOT NULL DEFAULT 0, added_at TEXT NOT NULL,
  last_indexed_at TEXT, UNIQUE (workspace_id, folder_path),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE INDEX idx_folder_links_path ON workspace_folder_links (folder_path);
CREATE INDEX idx_folder_links_workspace ON workspace_folder_links (workspace_id);
DROP TABLE workspace_documents;
CREATE TABLE workspace_documents (link_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
  document_fingerprint TEXT NOT NULL, display_name TEXT NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0, added_at TEXT NOT NULL, mime_kind TEXT NOT NULL DEFAULT 'unknown',
  index_kind TEXT NOT NULL DEFAULT 'indexed_only', last_seen_at TEXT, is_missing INTEGER NOT NULL DEFAULT 0,
  unlinked_at TEXT, logical_document_id TEXT,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE INDEX idx_workspace_documents_workspace_id ON workspace_documents (workspace_id);
CREATE UNIQUE INDEX idx_workspace_documents_active_fingerprint ON workspace_documents (workspace_id, document_fingerprint)
  WHERE unlinked_at IS NULL;
CREATE TABLE logical_documents (logical_document_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
  title TEXT NOT NULL, doc_type TEXT, lifecycle_status TEXT NOT NULL DEFAULT 'draft', current_version_id TEXT,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE INDEX idx_logical_docs_workspace ON logical_documents (workspace_id);
CREATE TABLE document_versions (version_id TEXT PRIMARY KEY, logical_document_id TEXT NOT NULL,
  document_fingerprint TEXT NOT NULL, version_label TEXT, lifecycle_status TEXT NOT NULL DEFAULT 'current',
  created_at TEXT NOT NULL,
  FOREIGN KEY (logical_document_id) REFERENCES logical_documents (logical_document_id) ON DELETE CASCADE);
CREATE INDEX idx_doc_versions_logical ON document_versions (logical_document_id);
CREATE TABLE search_documents (search_id TEXT PRIMARY KEY, workspace_id TEXT, document_fingerprint TEXT,
  logical_document_id TEXT, title TEXT NOT NULL, doc_type TEXT, lifecycle_status TEXT, mime_kind TEXT,
  folder_path TEXT, last_accessed_at TEXT, last_modified_at TEXT, rank_boost REAL NOT NULL DEFAULT 0,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (workspace_id) ON DELETE CASCADE);
CREATE UNIQUE INDEX idx_search_fingerprint ON search_documents (document_fingerprint)
  WHERE document_fingerprint IS NOT NULL;
CREATE INDEX idx_search_workspace ON search_documents (workspace_id);
UPDATE schema_version SET version = 8;
)SQL";

// Steps 9 and 10: deadline sync bookkeeping, the sync tables and document text.
inline constexpr const char* kToV10 = R"SQL(
ALTER TABLE deadlines ADD COLUMN entity_id TEXT;
ALTER TABLE deadlines ADD COLUMN remote_id TEXT;
ALTER TABLE deadlines ADD COLUMN sync_state TEXT NOT NULL DEFAULT 'local_only';
ALTER TABLE deadlines ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE deadlines ADD COLUMN deleted_at TEXT;
ALTER TABLE deadlines ADD COLUMN device_id TEXT;
ALTER TABLE deadlines ADD COLUMN timezone TEXT NOT NULL DEFAULT 'UTC';
CREATE TABLE sync_queue (queue_id TEXT PRIMARY KEY, mutation_id TEXT NOT NULL UNIQUE, entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL, operation TEXT NOT NULL, payload_json TEXT NOT NULL, created_at TEXT NOT NULL,
  retry_count INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT, status TEXT NOT NULL DEFAULT 'pending');
CREATE INDEX idx_sync_queue_status ON sync_queue (status, created_at);
CREATE TABLE sync_cursors (stream_id TEXT PRIMARY KEY, cursor_value TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE cloud_sync_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE cloud_devices_cache (device_id TEXT PRIMARY KEY, platform TEXT NOT NULL, device_name TEXT NOT NULL,
  is_trusted INTEGER NOT NULL DEFAULT 1, last_seen_at TEXT, registered_at TEXT NOT NULL);
ALTER TABLE search_documents ADD COLUMN content_text TEXT;
ALTER TABLE search_documents ADD COLUMN text_source TEXT;
UPDATE schema_version SET version = 10;
)SQL";

}  // namespace sw::testing
