#include "ui/terminal/terminal_accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/controller.h"
#include "terminal/terminal.h"
#include "ui/terminal/terminal_view.h"

namespace ostrel {
namespace {

constexpr const char* kSelfKey = "ostrel-terminal-accessible";
constexpr const char* kUntitled = "Terminal";

// The characters of UTF-8 text (the model's is always valid): the bytes
// that are not continuation bytes, counted eight at a time, as a full
// scrollback is megabytes that g_utf8_strlen walks character by character.
int utf8Length(std::string_view text) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  size_t at = 0, continuations = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + at, 8);
    const uint64_t marked = (w & ~(w << 1) & kHigh) >> 7;  // a 1 in each byte that is 10xxxxxx
    continuations += size_t((marked * 0x0101010101010101u) >> 56);
  }
  for (; at < text.size(); ++at) continuations += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  return int(text.size() - continuations);
}

// The byte where character `index` of text starts (its size past the end).
size_t byteOf(std::string_view text, int index) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < index && at < end; ++i) at = g_utf8_next_char(at);
  return size_t(std::min(at, end) - text.data());
}

// The characters of `line` before `column`, as the text shows them.
int charsBefore(const term::Line& line, term::Column column) {
  std::string before;
  line.appendDisplay(before, 0, column);
  return utf8Length(before);
}

// The column where character `index` of a line's text starts.
term::Column columnOf(const term::Line& line, int index, int columns) {
  int seen = 0;
  for (term::Column c = 0; c < columns; ++c) {
    const term::Cell cell = line.cell(c);
    if (cell.width() == 0) continue;
    if (seen >= index) return c;
    seen += 1 + (cell.hasCombining() ? int(line.combining(c).size()) : 0);
  }
  return columns;
}

struct Change {
  int position = 0;
  std::string removed, inserted;
};

// The text as last reported to assistive tools, and how the model's text
// differs from it.
class TerminalText {
 public:
  struct Row {
    term::LineId id;
    std::string text;
    int chars;
  };

  // Brings the copy up to the model: the changes in the order they apply.
  std::vector<Change> update(const term::Terminal& model) {
    const term::Buffer& b = model.buffer();
    const term::Cursor cursor = model.cursor();
    std::vector<Change> changes;
    const int64_t dropped64 = b.droppedLines() - dropped_;
    int dropped = int(std::clamp<int64_t>(dropped64, 0, int64_t(rows_.size())));
    int keep = scrollback_ - dropped;  // reported scrollback lines still there
    bool reset =
        &b != buffer_ || b.columns() != columns_ || dropped64 != dropped || keep < 0 || keep > b.scrollbackCount();
    if (!reset && keep > 0) {
      reset = b.line(term::LineIndex(0)).id() != rows_[size_t(dropped)].id ||
              b.line(term::LineIndex(keep - 1)).id() != rows_[size_t(dropped + keep - 1)].id;
    }
    if (reset) dropped = keep = 0;
    if (dropped > 0) {
      Change gone{0, {}, {}};
      for (int i = 0; i < dropped; ++i) gone.removed.append(rows_[size_t(i)].text).push_back('\n');
      rows_.erase(rows_.begin(), rows_.begin() + dropped);
      changes.push_back(std::move(gone));
    }
    int base = 0;
    for (int i = 0; i < keep; ++i) base += rows_[size_t(i)].chars + 1;

    std::vector<Row> tail;
    tail.reserve(size_t(b.lineCount() - keep));
    std::string scratch;  // grows once, so each row's text is one allocation of its own size
    for (term::LineIndex i(keep); i < b.endLine(); ++i) {
      const term::Line& line = b.line(i);
      const int pad = i == cursor.line ? std::min(cursor.column, b.columns()) : 0;
      scratch.clear();
      line.appendDisplay(scratch, 0, std::max(line.trimmedLength(b.columns()), pad));
      tail.push_back(Row{line.id(), scratch, utf8Length(scratch)});
    }
    const std::string before = joined(rows_, size_t(keep)), after = joined(tail, 0);
    if (Change c = difference(before, after, base); !c.removed.empty() || !c.inserted.empty()) {
      changes.push_back(std::move(c));
    }
    rows_.resize(size_t(keep));
    std::move(tail.begin(), tail.end(), std::back_inserter(rows_));
    starts_.resize(rows_.size());
    int at = 0;
    for (size_t i = 0; i < rows_.size(); ++i) starts_[i] = at, at += rows_[i].chars + 1;
    length_ = rows_.empty() ? 0 : at - 1;
    buffer_ = &b;
    columns_ = b.columns();
    scrollback_ = b.scrollbackCount();
    dropped_ = b.droppedLines();
    const int cursorLine = cursor.line.value();
    caret_ = cursorLine < int(rows_.size())
                 ? starts_[size_t(cursorLine)] + charsBefore(b.line(cursor.line), cursor.column)
                 : 0;
    return changes;
  }

  // Forgets the copy: the change that empties the text, if it held any.
  // The next update starts afresh.
  std::optional<Change> clear() {
    if (rows_.empty()) return std::nullopt;
    Change gone{0, joined(rows_, 0), {}};
    *this = TerminalText();
    return gone;
  }

  int length() const { return length_; }
  int caret() const { return caret_; }
  int lines() const { return int(rows_.size()); }
  const Row& row(int line) const { return rows_[size_t(line)]; }
  int start(int line) const { return starts_[size_t(line)]; }
  int lineOf(int offset) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return std::max(0, int(after - starts_.begin()) - 1);
  }

  // Characters [from, to) (to < 0: the end).
  std::string text(int from, int to) const {
    if (to < 0 || to > length_) to = length_;
    from = std::clamp(from, 0, length_);
    std::string out;
    for (int line = lineOf(from); line < lines() && from < to; ++line) {
      const Row& r = rows_[size_t(line)];
      const int s = starts_[size_t(line)];
      const int a = from - s, z = std::min(to - s, r.chars);
      if (a < z) {
        const size_t first = byteOf(r.text, a);
        out.append(r.text, first, byteOf(r.text, z) - first);
      }
      if (to > s + r.chars && line + 1 < lines()) out.push_back('\n');
      from = s + r.chars + 1;
    }
    return out;
  }

  // Where an offset lies: the line, and the character within its text.
  std::pair<int, int> locate(int offset) const {
    const int line = lineOf(offset);
    return {line, rows_.empty() ? 0 : std::clamp(offset - start(line), 0, rows_[size_t(line)].chars)};
  }

 private:
  static std::string joined(const std::vector<Row>& rows, size_t from) {
    std::string out;
    for (size_t i = from; i < rows.size(); ++i) {
      if (i > from) out.push_back('\n');
      out += rows[i].text;
    }
    return out;
  }

  // The one removal and insertion that turn `before` into `after`: what lies
  // between their common start and their common end, cut at characters.
  static Change difference(const std::string& before, const std::string& after, int base) {
    const size_t shorter = std::min(before.size(), after.size());
    size_t p = 0;
    while (p < shorter && before[p] == after[p]) ++p;
    auto continuation = [](const std::string& s, size_t at) { return at < s.size() && (s[at] & 0xC0) == 0x80; };
    while (p > 0 && (continuation(before, p) || continuation(after, p))) --p;
    size_t s = 0;
    while (s < shorter - p && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
    while (s > 0 && continuation(before, before.size() - s)) --s;
    Change c;
    c.position = base + utf8Length(std::string_view(before).substr(0, p));
    c.removed = before.substr(p, before.size() - s - p);
    c.inserted = after.substr(p, after.size() - s - p);
    return c;
  }

  std::vector<Row> rows_;
  std::vector<int> starts_;
  int length_ = 0;
  int caret_ = 0;
  const term::Buffer* buffer_ = nullptr;
  int columns_ = 0;
  int scrollback_ = 0;
  int64_t dropped_ = 0;
};

struct State {
  TerminalView* view = nullptr;  // none once the widget is gone
  TerminalText text;
  std::string title;
  // A copy is kept and told about: an assistive tool read the text since
  // the copy was last dropped. Until then events would tell nobody anything.
  bool kept = false;
};

struct Instance {
  GtkWidgetAccessible parent;
  State state;
};

struct Class {
  GtkWidgetAccessibleClass parent;
};

gpointer parentClass = nullptr;  // GObject's class chain, set once by classInit

State& stateOf(gpointer self) { return reinterpret_cast<Instance*>(self)->state; }

// The view, while its widget lives.
TerminalView* viewOf(gpointer self) {
  return gtk_accessible_get_widget(GTK_ACCESSIBLE(self)) ? stateOf(self).view : nullptr;
}

void emit(AtkObject* self, const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    if (!c.removed.empty()) {
      g_signal_emit_by_name(self, "text-remove", c.position, utf8Length(c.removed), c.removed.c_str());
    }
    if (!c.inserted.empty()) {
      g_signal_emit_by_name(self, "text-insert", c.position, utf8Length(c.inserted), c.inserted.c_str());
    }
  }
}

// Brings a kept copy up to the model and tells the changes. A view out of
// sight (a tab in the background) drops its copy at its first frame of
// output: that would cost every frame a copy of what nobody reads, and all
// its scrollback in memory. A closed tab's view keeps its last text.
void refresh(AtkObject* self, TerminalView& view) {
  State& state = stateOf(self);
  if (!state.kept) return;
  const int caret = state.text.caret();
  if (view.get_mapped()) {
    emit(self, state.text.update(view.model()));
  } else {
    if (std::optional<Change> gone = state.text.clear()) emit(self, {*gone});
    state.kept = false;
  }
  if (state.text.caret() != caret) g_signal_emit_by_name(self, "text-caret-moved", state.text.caret());
}

void initialize(AtkObject* self, gpointer data) {
  ATK_OBJECT_CLASS(parentClass)->initialize(self, data);
  self->role = ATK_ROLE_TERMINAL;
  State& state = stateOf(self);
  state.view = dynamic_cast<TerminalView*>(Glib::wrap(GTK_WIDGET(data), false));
  if (!state.view) return;
  g_object_set_data(G_OBJECT(data), kSelfKey, self);
  state.title = state.view->model().title();
}

void widgetUnset(GtkAccessible* self) {
  if (GtkWidget* widget = gtk_accessible_get_widget(self)) g_object_set_data(G_OBJECT(widget), kSelfKey, nullptr);
  stateOf(self).view = nullptr;
  if (auto unset = GTK_ACCESSIBLE_CLASS(parentClass)->widget_unset) unset(self);
}

const gchar* nameOf(AtkObject* self) {
  if (self->name) return self->name;  // one given by the program wins
  const std::string& title = stateOf(self).title;
  return title.empty() ? kUntitled : title.c_str();
}

AtkStateSet* statesOf(AtkObject* self) {
  AtkStateSet* states = ATK_OBJECT_CLASS(parentClass)->ref_state_set(self);
  if (TerminalView* view = viewOf(self)) {
    atk_state_set_add_state(states, ATK_STATE_MULTI_LINE);
    atk_state_set_add_state(states, ATK_STATE_SELECTABLE_TEXT);
    if (!view->readOnly()) atk_state_set_add_state(states, ATK_STATE_EDITABLE);
  }
  return states;
}

void finalize(GObject* self) {
  stateOf(self).~State();
  G_OBJECT_CLASS(parentClass)->finalize(self);
}

// --- AtkText

// The copy, taken when an assistive tool reads the text of a view in sight
// and none is kept; GTK makes the accessible of every view that gets the
// focus, screen reader or not.
const TerminalText& textOf(AtkText* self) {
  State& state = stateOf(self);
  if (!state.kept && viewOf(self) && state.view->get_mapped()) {
    state.text.update(state.view->model());
    state.kept = true;
  }
  return state.text;
}

gchar* copy(const std::string& s) { return g_strndup(s.data(), s.size()); }

gchar* getText(AtkText* self, gint from, gint to) { return copy(textOf(self).text(from, to)); }

gint characterCount(AtkText* self) { return textOf(self).length(); }

gint caretOffset(AtkText* self) { return textOf(self).caret(); }

gunichar characterAt(AtkText* self, gint offset) {
  const std::string one = textOf(self).text(offset, offset + 1);
  return one.empty() ? 0 : g_utf8_get_char(one.c_str());
}

bool isSpace(gunichar c) { return g_unichar_isspace(c); }

// The range of `granularity` around offset.
std::pair<int, int> rangeAt(const TerminalText& text, int offset, AtkTextGranularity granularity) {
  offset = std::clamp(offset, 0, text.length());
  if (granularity == ATK_TEXT_GRANULARITY_CHAR) return {offset, std::min(offset + 1, text.length())};
  const auto [line, index] = text.locate(offset);
  if (text.lines() == 0) return {0, 0};
  const int start = text.start(line), chars = text.row(line).chars;
  const int lineEnd = std::min(start + chars + 1, text.length());
  if (granularity != ATK_TEXT_GRANULARITY_WORD) return {start, lineEnd};
  // A word starts where a run of non-blanks starts and lasts up to the next one.
  std::vector<gunichar> cs;
  for (const char* p = text.row(line).text.c_str(); *p; p = g_utf8_next_char(p)) cs.push_back(g_utf8_get_char(p));
  auto wordStart = [&](int i) {
    return i < chars && !isSpace(cs[size_t(i)]) && (i == 0 || isSpace(cs[size_t(i - 1)]));
  };
  int a = std::min(index, chars);
  while (a > 0 && !wordStart(a)) --a;
  int z = a + 1;
  while (z < chars && !wordStart(z)) ++z;
  return {start + a, z >= chars ? lineEnd : start + z};
}

gchar* stringAt(AtkText* self, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const auto [a, z] = rangeAt(textOf(self), offset, granularity);
  *start = a;
  *end = z;
  return copy(textOf(self).text(a, z));
}

AtkTextGranularity granularityOf(AtkTextBoundary boundary) {
  switch (boundary) {
    case ATK_TEXT_BOUNDARY_CHAR: return ATK_TEXT_GRANULARITY_CHAR;
    case ATK_TEXT_BOUNDARY_WORD_START:
    case ATK_TEXT_BOUNDARY_WORD_END: return ATK_TEXT_GRANULARITY_WORD;
    default: return ATK_TEXT_GRANULARITY_LINE;
  }
}

gchar* textAt(AtkText* self, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  return stringAt(self, offset, granularityOf(boundary), start, end);
}

gchar* textBefore(AtkText* self, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  const auto [a, z] = rangeAt(textOf(self), offset, granularityOf(boundary));
  if (a == 0) {
    *start = *end = 0;
    return g_strdup("");
  }
  (void)z;
  return stringAt(self, a - 1, granularityOf(boundary), start, end);
}

gchar* textAfter(AtkText* self, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  const auto [a, z] = rangeAt(textOf(self), offset, granularityOf(boundary));
  (void)a;
  if (z >= textOf(self).length()) {
    *start = *end = textOf(self).length();
    return g_strdup("");
  }
  return stringAt(self, z, granularityOf(boundary), start, end);
}

// The cell where an offset's character is, if its line is in the buffer.
std::optional<term::Position> cellOf(AtkText* self, int offset) {
  TerminalView* view = viewOf(self);
  const TerminalText& text = textOf(self);
  if (!view || text.lines() == 0) return std::nullopt;
  const term::Buffer& b = view->model().buffer();
  const auto [line, index] = text.locate(offset);
  const term::LineIndex row(line);
  if (!b.hasLine(row)) return std::nullopt;
  return term::Position{columnOf(b.line(row), index, b.columns()), row};
}

int offsetOf(const TerminalText& text, const term::Buffer& b, term::Position at) {
  if (text.lines() == 0) return 0;
  if (at.row.value() >= text.lines()) return text.length();
  const int line = std::max(0, at.row.value());
  const int index = line < b.lineCount() ? charsBefore(b.line(term::LineIndex(line)), at.column) : 0;
  return text.start(line) + std::min(index, text.row(line).chars);
}

void characterExtents(AtkText* self, gint offset, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  TerminalView* view = viewOf(self);
  const auto cell = cellOf(self, offset);
  if (!view || !cell) return;
  gint wx = 0, wy = 0;
  atk_component_get_extents(ATK_COMPONENT(self), &wx, &wy, nullptr, nullptr, coords);
  const term::Buffer& b = view->model().buffer();
  const int top = b.scrollbackCount() - view->scrollOffset();
  *x = wx + view->insets().left + int(cell->column * view->cellWidth());
  *y = wy + view->insets().top + int((cell->row.value() - top) * view->lineHeight());
  const int cells = b.hasLine(cell->row) ? std::max(1, b.line(cell->row).cell(cell->column).width()) : 1;
  *width = int(cells * view->cellWidth());
  *height = int(view->lineHeight());
}

gint offsetAtPoint(AtkText* self, gint x, gint y, AtkCoordType coords) {
  TerminalView* view = viewOf(self);
  if (!view) return -1;
  gint wx = 0, wy = 0;
  atk_component_get_extents(ATK_COMPONENT(self), &wx, &wy, nullptr, nullptr, coords);
  return offsetOf(textOf(self), view->model().buffer(), view->cellAt(x - wx, y - wy));
}

gint selectionCount(AtkText* self) {
  TerminalView* view = viewOf(self);
  return view && view->controller().selection() ? 1 : 0;
}

gchar* selection(AtkText* self, gint index, gint* start, gint* end) {
  *start = *end = 0;
  TerminalView* view = viewOf(self);
  if (!view || index != 0) return nullptr;
  const auto range = view->controller().selection();
  if (!range) return nullptr;
  const term::Buffer& b = view->model().buffer();
  *start = offsetOf(textOf(self), b, range->start);
  *end = offsetOf(textOf(self), b, range->end);
  return copy(textOf(self).text(*start, *end));
}

gboolean setSelection(AtkText* self, gint index, gint from, gint to) {
  TerminalView* view = viewOf(self);
  if (!view || index != 0 || to <= from) return FALSE;
  const auto a = cellOf(self, from), z = cellOf(self, to - 1);
  if (!a || !z) return FALSE;
  view->controller().select(*a, *z);
  view->redraw();
  return TRUE;
}

gboolean addSelection(AtkText* self, gint from, gint to) {
  return selectionCount(self) == 0 && setSelection(self, 0, from, to);
}

gboolean removeSelection(AtkText* self, gint index) {
  TerminalView* view = viewOf(self);
  if (!view || index != 0 || !view->controller().selection()) return FALSE;
  view->controller().clearSelection();
  view->redraw();
  return TRUE;
}

// The caret is the terminal's cursor, which only the program moves.
gboolean setCaret(AtkText*, gint) { return FALSE; }

AtkAttributeSet* noAttributes(AtkText*, gint offset, gint* start, gint* end) {
  *start = offset;
  *end = offset + 1;
  return nullptr;
}

AtkAttributeSet* noDefaultAttributes(AtkText*) { return nullptr; }

void textInit(gpointer iface, gpointer) {
  auto* text = static_cast<AtkTextIface*>(iface);
  text->get_text = getText;
  text->get_text_after_offset = textAfter;
  text->get_text_at_offset = textAt;
  text->get_text_before_offset = textBefore;
  text->get_string_at_offset = stringAt;
  text->get_character_at_offset = characterAt;
  text->get_caret_offset = caretOffset;
  text->set_caret_offset = setCaret;
  text->get_character_count = characterCount;
  text->get_character_extents = characterExtents;
  text->get_offset_at_point = offsetAtPoint;
  text->get_run_attributes = noAttributes;
  text->get_default_attributes = noDefaultAttributes;
  text->get_n_selections = selectionCount;
  text->get_selection = selection;
  text->add_selection = addSelection;
  text->remove_selection = removeSelection;
  text->set_selection = setSelection;
}

void classInit(gpointer klass, gpointer) {
  parentClass = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  ATK_OBJECT_CLASS(klass)->initialize = initialize;
  ATK_OBJECT_CLASS(klass)->get_name = nameOf;
  ATK_OBJECT_CLASS(klass)->ref_state_set = statesOf;
  GTK_ACCESSIBLE_CLASS(klass)->widget_unset = widgetUnset;
}

void instanceInit(GTypeInstance* self, gpointer) { new (&reinterpret_cast<Instance*>(self)->state) State(); }

GType accessibleType() {
  static const GType type = [] {
    const GTypeInfo info{sizeof(Class), nullptr,          nullptr, classInit,    nullptr,
                         nullptr,       sizeof(Instance), 0,       instanceInit, nullptr};
    const GType t =
        g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "OstrelTerminalAccessible", &info, GTypeFlags(0));
    const GInterfaceInfo text{textInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_TEXT, &text);
    return t;
  }();
  return type;
}

}  // namespace

void installTerminalAccessible(TerminalView& view) {
  auto* klass = GTK_WIDGET_GET_CLASS(view.gobj());
  // Only the view's own class: gtkmm shares one class among all the
  // drawing areas that have no name of their own.
  g_return_if_fail(std::strstr(G_OBJECT_TYPE_NAME(view.gobj()), "OstrelTerminalView") != nullptr);
  gtk_widget_class_set_accessible_type(klass, accessibleType());
  gtk_widget_class_set_accessible_role(klass, ATK_ROLE_TERMINAL);
}

void terminalAccessibleFrame(TerminalView& view) {
  auto* self = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(view.gobj()), kSelfKey));
  if (!self) return;
  State& state = stateOf(self);
  refresh(self, view);
  if (view.model().title() != state.title) {
    state.title = view.model().title();
    if (!self->name) g_object_notify(G_OBJECT(self), "accessible-name");
  }
}

}  // namespace ostrel
