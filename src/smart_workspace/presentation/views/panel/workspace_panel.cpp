// The panel's frame: construction, display modes, binding, section navigation and the
// status line. Routing to the list sections and the look are in the workspace_panel_*.cpp
// files beside it; each section is a widget of its own (*_section.h).
#include "smart_workspace/presentation/views/panel/workspace_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/guarded.h"
#include "smart_workspace/application/overview_model.h"
#include "smart_workspace/application/workflow_templates.h"
#include "smart_workspace/domain/pseudo_cases.h"
#include "smart_workspace/presentation/translated_text.h"
#include "smart_workspace/presentation/views/panel/log_section.h"
#include "smart_workspace/presentation/views/panel/tags_section.h"
#include "smart_workspace/presentation/views/panel/workspace_overview_widget.h"

namespace {

// A turn of its own: a zero timer runs in the same pass as what started it.
constexpr int kNextTurnMs = 1;

// A section button's minimum width is its own text's, set again after every
// polish (a style sheet sets its min-width on the button each time).
void fit_to_text(QPushButton* button) {
  // Polishing has to come before measuring, or fontMetrics() may still describe the font from
  // before the style sheet. The 16 is 10 px for padding and border plus 6 px spare, so a text 40
  // px wide gives a minimum of 56.
  button->ensurePolished();  // the style sheet's font
  // Padding 4 and a 1 px border on each side, and a little air.
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
}

// Watches the section buttons and refits each one when its look changes. It keeps no state of its
// own, so a single instance serves all the buttons it is installed on.
class SectionButtonFitter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // These three events can change the font or the minimum width. Setting a minimum width raises
    // none of them, so the refit does not trigger itself again.
    const QEvent::Type type = event->type();
    if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::FontChange)
      if (auto* button = qobject_cast<QPushButton*>(watched)) fit_to_text(button);
    // The filter only looks on: returning true would swallow the event, and the button would never
    // handle its own polish or font change.
    return false;
  }
};

// The parent owns the label. The caller still has to set its text and add it to a layout.
QLabel* wrapped_label(const QString& object_name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(object_name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The widgets are built before the theme is applied to them. From here on the translator is read
// through translator_, since the parameter has been moved from; an empty language code falls back
// to Hebrew.
WorkspacePanel::WorkspacePanel(sw::Translator translator, ThemeManager* theme_manager,
                               const QString& language_code, QWidget* parent)
    : QFrame(parent),
      translator_(std::move(translator)),
      theme_manager_(theme_manager),
      language_code_(language_code.isEmpty() ? QStringLiteral("he") : language_code) {
  setObjectName(QStringLiteral("wsPanel"));
  // Seeds the same five keys that _set_counts() writes, so clear() can zero whatever is in the
  // map. Documents has no entry because its count is read from its section, and blueprints has
  // none because it shows no count.
  for (const char* key : {"tasks", "deadlines", "notes", "tags", "activity"})
    counts_.insert(QString::fromLatin1(key), 0);
  _build_ui();
  apply_theme();
}

// Nothing is deleted by hand: the widgets and the timer go with their Qt parents, while host_,
// shown_ and theme_manager_ are borrowed pointers that the panel does not own.
WorkspacePanel::~WorkspacePanel() = default;

// The host comes after construction because the two sections that also need it are made in
// _build_ui(). A section that comes to need the host must be added here too.
void WorkspacePanel::set_host(WorkspacePanelHost* host) {
  host_ = host;
  documents_->set_host(host);
  deadlines_->set_host(host);
}

// The panel and the Documents section hold the same borrowed pointer, so the object must outlive
// its use by both, or be replaced through this call first.
void WorkspacePanel::set_shown_document(const ShownDocument* shown) {
  shown_ = shown;
  documents_->set_shown_document(shown);
}

QString WorkspacePanel::t(const QString& key) const { return sw::translated_text(translator_, key); }

// ---------------------------------------------------------------- construction

void WorkspacePanel::_build_ui() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(8);
  // Made first: the header holds its bell.
  deadlines_ = new DeadlinesSection(translator_, theme_manager_, language_code_, this);
  connect(deadlines_, &DeadlinesSection::status_requested, this, &WorkspacePanel::set_status);
  _build_header(root);

  // Single shot, so each save notice is followed by one change of the status text,
  // SAVED_NOTICE_DELAY_MS after the latest start.
  saved_timer = new QTimer(this);
  saved_timer->setSingleShot(true);
  saved_timer->setInterval(SAVED_NOTICE_DELAY_MS);
  connect(saved_timer, &QTimer::timeout, this,
          [this] { platform::guarded("PANEL", [&] { _on_saved_timer(); }); });

  // The empty state and the case body both take the stretch of the root layout. They never compete
  // for it, because _set_mode() shows at most one of them.
  _build_empty_state(root);
  _build_case_body(root);

  // One line that never widens the rail: a long message ends in "…", its whole text in the tooltip.
  status_label = new StatusLineLabel(this);
  status_label->setObjectName(QStringLiteral("wsStatus"));
  status_label->set_message(t(QStringLiteral("Ready")));
  root->addWidget(status_label);
  // Must stay last: it touches the title, the overview, the create button, the empty state and the
  // case body, which all have to exist by now. The panel starts with neither a case nor a pending
  // document.
  _set_mode(false, false);
}

void WorkspacePanel::_build_header(QVBoxLayout* root) {
  header = new QFrame(this);
  header->setObjectName(QStringLiteral("wsHeader"));
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);

  auto* chrome = new QHBoxLayout();
  chrome->setSpacing(6);
  // The bell belongs to the Dates section, but laying it out here makes the header its parent. It
  // therefore stays in view whichever section is open, and also when no case is bound.
  chrome->addWidget(deadlines_->bell_button());
  chrome->addStretch(1);

  help_btn = new QPushButton(QStringLiteral("؟"), header);
  help_btn->setObjectName(QStringLiteral("wsHelpButton"));
  help_btn->setFlat(true);
  help_btn->setCheckable(true);
  help_btn->setFixedSize(22, 22);
  help_btn->setCursor(Qt::PointingHandCursor);
  help_btn->setToolTip(t(QStringLiteral("WS help tooltip")));
  chrome->addWidget(help_btn, 0, Qt::AlignVCenter);

  close_btn = new QToolButton(header);
  close_btn->setObjectName(QStringLiteral("wsCloseButton"));
  close_btn->setFixedSize(28, 28);
  close_btn->setText(QStringLiteral("✕"));
  close_btn->setCursor(Qt::PointingHandCursor);
  close_btn->setToolTip(t(QStringLiteral("Show/Hide Smart Workspace")));
  connect(close_btn, &QToolButton::clicked, this, &WorkspacePanel::close_requested);
  chrome->addWidget(close_btn, 0, Qt::AlignVCenter);
  layout->addLayout(chrome);

  title_label = wrapped_label(QStringLiteral("wsTitle"), header);
  title_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Hidden until _set_mode() turns case mode on; without a case there is no name to show.
  title_label->hide();
  layout->addWidget(title_label);

  help_frame = new QFrame(header);
  help_frame->setObjectName(QStringLiteral("wsHelpInline"));
  auto* help_layout = new QVBoxLayout(help_frame);
  help_layout->setContentsMargins(10, 8, 10, 8);
  help_layout->setSpacing(4);
  for (int i = 1; i <= 4; ++i) {
    QLabel* line = wrapped_label(QStringLiteral("wsHelpLine"), help_frame);
    line->setText(t(QStringLiteral("WS help line %1").arg(i)));
    help_layout->addWidget(line);
    help_lines << line;
  }
  help_frame->hide();
  layout->addWidget(help_frame);
  // The frame is the source of truth for the button: after showing or hiding it, the check mark is
  // read back from it. The blocker keeps that setChecked() from emitting toggled and entering this
  // handler again.
  connect(help_btn, &QPushButton::toggled, this, [this](bool on) {
    help_frame->setVisible(on);
    const QSignalBlocker blocker(help_btn);
    // isHidden() reads the frame's own flag. isVisible() would also be false while the panel or
    // its window is not on screen, and would uncheck the button of an open help frame.
    help_btn->setChecked(!help_frame->isHidden());
  });

  document_label = wrapped_label(QStringLiteral("wsDocument"), header);
  document_label->setText(t(QStringLiteral("No document")));
  layout->addWidget(document_label);

  overview = new WorkspaceOverviewWidget(header);
  connect(overview, &WorkspaceOverviewWidget::clicked, this,
          [this] { platform::guarded("PANEL", [&] { switch_section(QStringLiteral("deadlines")); }); });
  layout->addWidget(overview);
  root->addWidget(header);
}

// Builds what pending mode shows: an invitation to create a workspace, with the document's name if
// there is one. It is built hidden and shown only through _set_mode().
void WorkspacePanel::_build_empty_state(QVBoxLayout* root) {
  empty_state = new QFrame(this);
  empty_state->setObjectName(QStringLiteral("wsEmptyState"));
  auto* layout = new QVBoxLayout(empty_state);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  tagline_label = wrapped_label(QStringLiteral("wsTagline"), empty_state);
  tagline_label->setText(t(QStringLiteral("WS tagline")));
  standalone_hint_label = wrapped_label(QStringLiteral("wsHint"), empty_state);
  standalone_hint_label->setText(t(QStringLiteral("WS standalone optional hint")));
  pending_document_label = wrapped_label(QStringLiteral("wsDocument"), empty_state);
  // Stays hidden until bind_pending_document() has a name to put in it; clear() hides it again.
  pending_document_label->hide();
  create_btn = new QPushButton(t(QStringLiteral("WS create workspace")), empty_state);
  create_btn->setObjectName(QStringLiteral("wsPrimaryAction"));
  connect(create_btn, &QPushButton::clicked, this, &WorkspacePanel::create_workspace_requested);
  layout->addWidget(tagline_label);
  layout->addWidget(standalone_hint_label);
  layout->addWidget(pending_document_label);
  layout->addWidget(create_btn);
  // Takes up the spare height, so the texts and the button stay together at the top.
  layout->addStretch(1);
  empty_state->hide();
  root->addWidget(empty_state, 1);
}

// Builds the navigation first and the pages after it, then selects Documents. The order matters
// because switch_section() needs the buttons of all section keys as well as the page it opens.
void WorkspacePanel::_build_case_body(QVBoxLayout* root) {
  case_body = new QWidget(this);
  auto* layout = new QVBoxLayout(case_body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  section_nav = new QFrame(case_body);
  section_nav->setObjectName(QStringLiteral("wsSectionNav"));
  auto* nav_layout = new QVBoxLayout(section_nav);
  nav_layout->setContentsMargins(4, 4, 4, 4);
  nav_layout->setSpacing(4);
  auto* fitter = new SectionButtonFitter(this);
  // Makes a navigation button that is not yet in a layout or in section_buttons; the caller does
  // both. The "more" button comes from here too, but is kept in a member of its own.
  auto make_button = [this, fitter](const QString& key, QWidget* parent) {
    auto* button = new QPushButton(_section_label(key), parent);
    button->setObjectName(QStringLiteral("wsSectionButton"));
    // The row shares the rail's width; each button keeps room for its own text,
    // not the window's minimum for push buttons (four of those overflow the rail).
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->installEventFilter(fitter);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    // The key is captured by value because the button outlives the loop that made it. A click
    // toggles a checkable button before this runs, so clicking the section already open unchecks
    // it for a moment; switch_section() then checks it again.
    connect(button, &QPushButton::clicked, this,
            [this, key] { platform::guarded("PANEL", [&] { switch_section(key); }); });
    return button;
  };
  auto* primary_row = new QHBoxLayout();
  primary_row->setSpacing(4);
  // Equal stretch together with the ignored size hint shares the row evenly, and a button departs
  // from that only when its text needs a larger minimum width.
  for (const QString& key : primary_section_keys_) {
    QPushButton* button = make_button(key, section_nav);
    section_buttons.insert(key, button);
    primary_row->addWidget(button, 1);
  }
  // "more" has no page and is not in section_buttons, so code that walks that map, such as
  // _update_section_titles(), has to handle this button separately.
  more_btn = make_button(QStringLiteral("more"), section_nav);
  primary_row->addWidget(more_btn, 1);
  nav_layout->addLayout(primary_row);

  more_nav = new QWidget(section_nav);
  more_nav->setObjectName(QStringLiteral("wsMoreNav"));
  auto* more_row = new QHBoxLayout(more_nav);
  more_row->setContentsMargins(0, 0, 0, 0);
  more_row->setSpacing(4);
  for (const QString& key : more_section_keys_) {
    QPushButton* button = make_button(key, more_nav);
    section_buttons.insert(key, button);
    more_row->addWidget(button, 1);
  }
  // The second row appears only while one of its sections is open; switch_section() controls it.
  more_nav->hide();
  nav_layout->addWidget(more_nav);
  layout->addWidget(section_nav);

  section_stack = new QStackedWidget(case_body);
  section_stack->setObjectName(QStringLiteral("wsSectionStack"));
  layout->addWidget(section_stack, 1);

  // Registration order is page order. Documents goes in first, which also makes it the stack's
  // current page, and _join_sections() later restores the pages to these positions.
  _build_documents_section();
  tasks_ = new TasksSection(translator_, section_stack);
  connect(tasks_, &TasksSection::status_requested, this, &WorkspacePanel::set_status);
  _register_section(QStringLiteral("tasks"), tasks_);
  // The Dates section was made with the panel as its parent, since the header needed its bell;
  // adding it to the stack gives it the stack as parent.
  _register_section(QStringLiteral("deadlines"), deadlines_);
  notes_ = new NotesSection(translator_, section_stack);
  connect(notes_, &NotesSection::status_requested, this, &WorkspacePanel::set_status);
  _register_section(QStringLiteral("notes"), notes_);
  _build_list_sections();
  root->addWidget(case_body, 1);
  // Brings the checked buttons, the second row and active_section_ into line with the page shown.
  switch_section(QStringLiteral("documents"));
}

void WorkspacePanel::_build_documents_section() {
  documents_ = new PanelDocumentsSection(translator_, section_stack);
  connect(documents_, &PanelDocumentsSection::status_message, this, &WorkspacePanel::set_status);
  // The Documents count is not in counts_ but read from the section, so the titles must be redone
  // whenever its rows change.
  connect(documents_, &PanelDocumentsSection::rows_changed, this, [this] { _update_section_titles(); });
  _register_section(QStringLiteral("documents"), documents_);
}

// Keeps each page in three places: by key for switch_section(), by position for _join_sections(),
// and in the stack itself. Adding a page to the stack alone would leave it out of reach of the
// navigation, and it would not come back after _show_case_body().
void WorkspacePanel::_register_section(const QString& key, QWidget* page) {
  section_pages.insert(key, page);
  section_order_ << page;
  section_stack->addWidget(page);
}

void WorkspacePanel::_show_case_body() {
  // The stack measures every section it holds when it is first shown: in a large case
  // loading the glyphs of the sections out of view took most of a bind. Only the
  // section in view is in the stack while it shows; the others join it a turn later.
  for (QWidget* page : std::as_const(section_order_))
    if (page != section_stack->currentWidget() && section_stack->indexOf(page) >= 0)
      section_stack->removeWidget(page);
  // Comes after the removal, or the first show would measure all the pages. The pages taken out
  // keep the stack as their parent, so they are still owned, and section_order_ remembers them.
  case_body->show();
  // With the panel as context, the call is dropped if the panel is destroyed first. If
  // switch_section() has already put the pages back, this late call finds nothing to do.
  QTimer::singleShot(kNextTurnMs, this,
                     [this] { platform::guarded("PANEL", [this] { _join_sections(); }); });
}

void WorkspacePanel::_join_sections() {
  // Ascending order makes each index valid, since the pages before i are already in the stack.
  // With pages A, B, C and only C in the stack, A goes in at 0, B at 1, and C is found in place.
  // The page in view stays current throughout, and a second call changes nothing.
  for (int i = 0; i < section_order_.size(); ++i)
    if (section_stack->indexOf(section_order_[i]) < 0) section_stack->insertWidget(i, section_order_[i]);
}

// ---------------------------------------------------------------- modes and binding

void WorkspacePanel::_set_mode(bool active, bool pending) {
  // Only the step from hidden to shown takes the pages out of the stack; binding again while the
  // case body is up leaves them alone. The flags give three modes: (true, false) is a case,
  // (false, true) a pending document, (false, false) neither.
  if (active && case_body->isHidden())
    _show_case_body();
  else
    case_body->setVisible(active);
  empty_state->setVisible(pending && !active);
  // The overview is only hidden here. On the way into case mode it is left to bind_snapshot(),
  // which fills it right after this call.
  if (!active) overview->hide();
  title_label->setVisible(active);
  create_btn->setEnabled(pending);
}

// Both modes are read from the widgets' own hidden flags rather than a separate variable, so they
// hold even while the panel itself is not on screen.
bool WorkspacePanel::is_case_mode() const { return !case_body->isHidden(); }
bool WorkspacePanel::is_pending_mode() const { return !empty_state->isHidden(); }

void WorkspacePanel::_set_counts(const sw::WorkspaceSnapshot& snapshot) {
  // Only stores the numbers; the buttons show them after _update_section_titles(), which callers
  // run next.
  counts_[QStringLiteral("tasks")] = int(snapshot.tasks.size());
  counts_[QStringLiteral("deadlines")] = int(snapshot.deadlines.size());
  counts_[QStringLiteral("notes")] = int(snapshot.notes.size());
  counts_[QStringLiteral("tags")] = int(snapshot.tags.size());
  counts_[QStringLiteral("activity")] = int(snapshot.activities.size());
}

void WorkspacePanel::_on_tags_shown(const QList<sw::Tag>& tags) {
  // Keeps the stored snapshot in step with the list, so an overview built from it counts the tags
  // on show.
  if (last_snapshot_) last_snapshot_->tags = tags;
  // Must be read before the new count is stored. Three tags replaced by three others redo the
  // titles but not the overview; going from three to four rebuilds both. The default of -1 makes a
  // missing entry count as a change.
  const bool recount = counts_.value(QStringLiteral("tags"), -1) != int(tags.size());
  counts_[QStringLiteral("tags")] = int(tags.size());
  _update_section_titles();
  // The overview counts the tags too.
  if (recount && last_snapshot_ && is_case_mode())
    overview->bind(translator_, sw::build_overview_model(translator_, *last_snapshot_));
}

void WorkspacePanel::bind_snapshot(const sw::WorkspaceSnapshot& snapshot, bool documents_later) {
  // Another case's lists open at their top: one bound while hidden kept the place
  // the lists of the case before were scrolled to.
  if (workspace_id_ != snapshot.workspace.workspace_id()) _scroll_lists_to_top();
  // The id is replaced only after the comparison above, which needs the previous one to tell
  // another case from the same case bound again.
  last_snapshot_ = snapshot;
  workspace_id_ = snapshot.workspace.workspace_id();
  // The Dates section learns its case before _fill_lists() runs, so its id and its rows belong
  // together.
  deadlines_->set_case_id(workspace_id_);
  pending_document_name_.clear();
  pending_bound_ = false;
  _populate_workspace_header(snapshot);
  title_label->show();
  document_label->hide();
  documents_->bind_snapshot(snapshot, documents_later);
  _set_mode(true, false);
  overview->bind(translator_, sw::build_overview_model(translator_, snapshot));
  // Counts come before titles, because the titles are read from counts_; the Documents title is
  // read from its section, which was bound above.
  _set_counts(snapshot);
  _update_section_titles();
  _fill_lists(snapshot);
  blueprints_->show_applied(snapshot.workspace.metadata.description);
  set_status(t(QStringLiteral("Workspace loaded")));
}

// Stores the snapshot and passes it to the Documents section alone. The header, counts_, the
// overview and the other lists keep what they had from the snapshot before.
void WorkspacePanel::refresh_documents_from_snapshot(const sw::WorkspaceSnapshot& snapshot) {
  last_snapshot_ = snapshot;
  documents_->refresh_documents_from_snapshot(snapshot);
}

// The counterpart for everything outside the tree: lists, counts, overview and blueprints follow
// the snapshot, while the Documents section only remembers it. The case name in the header and the
// display mode stay as they are.
void WorkspacePanel::refresh_workspace_sync_data(const sw::WorkspaceSnapshot& snapshot) {
  last_snapshot_ = snapshot;
  documents_->remember_snapshot(snapshot);
  _set_counts(snapshot);
  _update_section_titles();
  _fill_lists(snapshot);
  if (is_case_mode()) overview->bind(translator_, sw::build_overview_model(translator_, snapshot));
  blueprints_->show_applied(snapshot.workspace.metadata.description);
}

void WorkspacePanel::refresh_case_parts(const sw::WorkspaceSnapshot& snapshot, const QSet<QString>& parts) {
  // With parts {"case", "tasks"}, the title, the blueprints mark and the task rows are renewed,
  // and the other lists are left alone. Names not tested below are ignored, and an empty set still
  // updates the counts, the titles and, in case mode, the overview.
  last_snapshot_ = snapshot;
  if (parts.contains(QStringLiteral("documents")))
    documents_->refresh_documents_from_snapshot(snapshot);
  else
    documents_->remember_snapshot(snapshot);
  if (parts.contains(QStringLiteral("case"))) {
    _populate_workspace_header(snapshot);
    blueprints_->show_applied(snapshot.workspace.metadata.description);
  }
  _set_counts(snapshot);
  _update_section_titles();
  if (parts.contains(QStringLiteral("tasks"))) tasks_->fill(snapshot.tasks);
  if (parts.contains(QStringLiteral("deadlines"))) deadlines_->fill(snapshot.deadlines);
  if (parts.contains(QStringLiteral("notes"))) notes_->fill(snapshot.notes);
  if (parts.contains(QStringLiteral("tags"))) tags_->show_tags(snapshot.tags);
  if (parts.contains(QStringLiteral("activity"))) log_->fill(snapshot.activities);
  // Outside case mode _set_mode() keeps the strip hidden, so it is left untouched.
  if (is_case_mode()) overview->bind(translator_, sw::build_overview_model(translator_, snapshot));
}

void WorkspacePanel::bind_pending_document(const QString& document_name) {
  pending_document_name_ = document_name;
  // Set even for an empty name, when the mode becomes neither case nor pending. The flag therefore
  // says what was bound last, which is_pending_mode() alone cannot tell.
  pending_bound_ = true;
  // The id and the snapshot are dropped together, so set_work_environment() finds no case and does
  // not write a title for one that is gone.
  workspace_id_.reset();
  deadlines_->set_case_id(std::nullopt);
  last_snapshot_.reset();
  // The name goes in after translation, so each language can put {name} where its sentence needs
  // it. An empty name leaves the label hidden.
  pending_document_label->setText(
      t(QStringLiteral("WS create dialog document")).replace(QStringLiteral("{name}"), document_name));
  pending_document_label->setVisible(!document_name.isEmpty());
  document_label->setText(t(QStringLiteral("WS organize work hint")));
  document_label->show();
  title_label->hide();
  documents_->unbind(false);
  _set_mode(false, !document_name.isEmpty());
  set_status(t(QStringLiteral("WS standalone optional hint")));
}

void WorkspacePanel::clear(bool keep_typed) {
  workspace_id_.reset();
  deadlines_->set_case_id(std::nullopt);
  // Dropped before the lists are emptied: should _on_tags_shown() run meanwhile, it finds no
  // snapshot to change and leaves the overview alone.
  last_snapshot_.reset();
  pending_document_name_.clear();
  pending_bound_ = false;
  // Sets the values to zero but keeps the keys.
  for (auto it = counts_.begin(); it != counts_.end(); ++it) it.value() = 0;
  document_label->setText(t(QStringLiteral("No document")));
  document_label->show();
  _clear_lists(keep_typed);
  blueprints_->show_none();
  overview->clear();
  title_label->clear();
  documents_->unbind(true);
  pending_document_label->clear();
  pending_document_label->hide();
  _set_mode(false, false);
  // Needs both the zeroed counts and the unbound Documents section, since it reads its numbers
  // from the two.
  _update_section_titles();
  set_status(t(QStringLiteral("Ready")));
}

void WorkspacePanel::set_work_environment(const QString& work_environment) {
  work_environment_ = work_environment.trimmed().isEmpty() ? QStringLiteral("general") : work_environment;
  // Only the title depends on the environment here, so a bound case is relabelled at once. Without
  // one, the stored value waits for the next bind.
  if (last_snapshot_ && workspace_id_) _populate_workspace_header(*last_snapshot_);
}

void WorkspacePanel::_populate_workspace_header(const sw::WorkspaceSnapshot& snapshot) {
  const sw::Workspace& w = snapshot.workspace;
  // The remind-later workspace is shown under a translated name rather than its stored one. The
  // title is the unit's word for the current environment, then the name: "Case" and "Rent" give
  // "Case: Rent".
  const QString label = sw::is_remind_later_workspace(w.workspace_id(), w.metadata.name)
                            ? sw::display_case_name(translator_)
                            : w.metadata.name;
  title_label->setText(t(sw::workspace_unit_label_key(work_environment_)) + QStringLiteral(": ") + label);
}

// ---------------------------------------------------------------- status line

void WorkspacePanel::set_status(const QString& message) { status_label->set_message(message); }

void WorkspacePanel::notify_saved() {
  // Starting a running timer begins its interval anew, so a second save one second after the first
  // moves the change of text to 3.5 s after the first save.
  set_status(t(QStringLiteral("Saved just now")));
  saved_timer->start();
}

void WorkspacePanel::_on_saved_timer() { set_status(t(QStringLiteral("Saved locally on this device"))); }

// ---------------------------------------------------------------- sections

QString WorkspacePanel::_section_label(const QString& key) const {
  // Built once and holds translation keys, not translated texts, so a change of language still
  // takes effect. A key missing from the table is passed to the translator as it is.
  static const QHash<QString, QString> keys{
      {QStringLiteral("documents"), QStringLiteral("WS documents title")},
      {QStringLiteral("deadlines"), QStringLiteral("WS section deadlines")},
      {QStringLiteral("tasks"), QStringLiteral("WS section tasks")},
      {QStringLiteral("more"), QStringLiteral("WS section more")},
      {QStringLiteral("notes"), QStringLiteral("WS section notes")},
      {QStringLiteral("tags"), QStringLiteral("WS section tags")},
      {QStringLiteral("blueprints"), QStringLiteral("WS section blueprints")},
      {QStringLiteral("activity"), QStringLiteral("WS section activity")},
  };
  return t(keys.value(key, key));
}

void WorkspacePanel::switch_section(const QString& key) {
  // "more" stands for the section last opened from the second row, Notes at first. After Tags and
  // then Tasks, a click on it returns to Tags. active_section_ thus holds a real section key, not
  // "more".
  const QString target = key == QLatin1String("more") ? last_more_section_ : key;
  QWidget* page = section_pages.value(target);
  if (!page) return;
  // The page asked for may still be out of the stack just after the case body was shown, and
  // setCurrentWidget() cannot select a page the stack does not hold. An unknown key has already
  // returned above with nothing changed.
  _join_sections();
  active_section_ = target;
  const bool is_more = more_section_keys_.contains(target);
  if (is_more) last_more_section_ = target;
  section_stack->setCurrentWidget(page);
  more_nav->setVisible(is_more);
  more_btn->setChecked(is_more);
  // setChecked() emits toggled but not clicked, so updating the buttons does not lead back into
  // this method.
  for (const QString& k : primary_section_keys_) section_buttons.value(k)->setChecked(k == target);
  for (const QString& k : more_section_keys_) section_buttons.value(k)->setChecked(is_more && k == target);
}

void WorkspacePanel::set_documents_expanded(bool expanded) {
  // Only a request to expand in case mode does anything; collapsing leaves the section in view as
  // it is.
  if (expanded && is_case_mode()) switch_section(QStringLiteral("documents"));
}

void WorkspacePanel::_update_section_titles() {
  for (auto it = section_buttons.cbegin(); it != section_buttons.cend(); ++it) {
    const QString& key = it.key();
    const int count = key == QLatin1String("documents") ? documents_->top_level_count()
                                                        : counts_.value(key, 0);  // blueprints: none
    const QString label = _section_label(key);
    if (count > 0) {
      // Three tasks read "Tasks · 3", with a dash in the tooltip; at zero both fall back to the
      // bare label, so an empty section shows no number.
      it.value()->setText(QStringLiteral("%1 · %2").arg(label).arg(count));
      it.value()->setToolTip(QStringLiteral("%1 — %2").arg(label).arg(count));
    } else {
      it.value()->setText(label);
      it.value()->setToolTip(label);
    }
  }
  const QString more = _section_label(QStringLiteral("more"));
  more_btn->setText(more);
  more_btn->setToolTip(more);
  // A new text raises none of the events the button filter listens for, so the widths are refitted
  // here. Otherwise a count going from 9 to 10 could outgrow its button.
  QList<QPushButton*> buttons = section_buttons.values();
  buttons << more_btn;
  for (QPushButton* button : std::as_const(buttons)) fit_to_text(button);
}
