/*
 * Shows running sessions as cards in one of two forms, with an illustration or with a live preview
 * of the shell's last lines. SessionCardList::sync matches tabs to cards by id and has the cards
 * it keeps read their tab again. The preview also follows the terminal by itself: output schedules
 * an idle refresh, which compares the text from shellPreviewLines with the text last taken and
 * redraws only if it differs. Bursts of output and changes of width are thus each answered once,
 * from idle callbacks that the destructors cancel.
 */
#include "ui/home/session_card.h"

#include <pango/pango.h>

#include <algorithm>

#include "core/models/records.h"
#include "ui/common.h"
#include "ui/server_art.h"

namespace ostrel {

namespace {

// Colours have red at bit 16, green at bit 8 and blue at bit 0, which is how the shifts in on_draw
// read them.
constexpr Argb kAmber = 0xFFFFBC54;
constexpr Argb kGreen = 0xFF51D66E;
constexpr Argb kGrey = 0xFFB2B5BB;
constexpr Argb kMarkLight = 0xFFF7F3EB;
constexpr Argb kMarkDark = 0xFF101316;
// The block's size at a text scale of 1; on_draw multiplies both sides, so at 1.5 the block is
// 11.25 by 19.5.
constexpr double kBlockWidth = 7.5;
constexpr double kBlockHeight = 13;
constexpr int kPreviewPadding = 10;
constexpr int kArtWidth = 112;
constexpr int kDotSize = 8;

// A line of nothing but blanks ends up empty, which shellPreviewLines relies on to leave out a
// blank line above the cursor.
void trimEnd(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

// The byte length of the first grapheme cluster of text (one user-perceived
// character: a base with its marks, an emoji sequence).
std::size_t firstCluster(const std::string& text) {
  // Counted in characters, not bytes, because Pango gives its break attributes per character.
  const glong chars = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  // One character or none: the whole text is the cluster.
  if (chars <= 1) return text.size();
  // Pango needs one entry more than there are characters, for the position after the last.
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_from_string("en-us"),
                      attrs.data(), static_cast<int>(attrs.size()));
  // Position 0 is always a boundary, so the search starts at 1. For an e, a two-byte combining
  // accent and an x, position 1 is no cursor position but 2 is, and the result is 3 bytes. If no
  // boundary is found, next reaches chars and the whole text counts.
  glong next = 1;
  while (next < chars && !attrs[static_cast<std::size_t>(next)].is_cursor_position) ++next;
  return static_cast<std::size_t>(g_utf8_offset_to_pointer(text.c_str(), next) - text.c_str());
}

Pango::FontDescription previewFont() {
  Pango::FontDescription font(kMonospaceFont);
  font.set_size(10 * PANGO_SCALE);  // in points: follows the desktop's text scale
  return font;
}

// The pixel size wins over the named icon size, so ICON_SIZE_BUTTON has no effect on how large the
// icon is.
Gtk::Image& icon(const char* name, int size = 18) {
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(size);
  return *image;
}

// The text wraps onto at most the given number of lines and only then is cut. Breaking inside
// words matters for long host names and addresses, which may have no space to wrap at.
Gtk::Label& ellipsized(Gtk::Label& label, int lines) {
  label.set_xalign(0);
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_lines(lines);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  return label;
}

}  // namespace

// offline leaves the switch and shares the last return with any value outside the enum. Without a
// default case compilers can warn when a new status is not handled.
StatusLook statusLook(SessionStatus status) {
  switch (status) {
    case SessionStatus::connecting: return {"Connecting", kAmber};
    case SessionStatus::online: return {"Connected", kGreen};
    case SessionStatus::offline: break;
  }
  return {"Disconnected", kGrey};
}

// Cuts the cursor's line into before, marked and after. For "$ ls -l" on an online session with a
// visible cursor at column 2, these are "$ ", "l" and "s -l"; at column 7, past the text, before
// holds the whole line and the mark is a block.
ShellPreviewLines shellPreviewLines(const term::Terminal& terminal, bool online) {
  ShellPreviewLines out;
  const term::Buffer& buffer = terminal.buffer();
  const term::Cursor cursor = terminal.cursor();
  const int width = buffer.columns();
  // The cursor's line counted from the start of the scroll-back.
  const term::LineIndex index = buffer.lineIndex(cursor.screenRow);
  // With no line to read, the result is returned as constructed.
  if (!buffer.hasLine(index)) return out;
  // width itself is allowed: the cursor may stand just past the last cell, and before then takes
  // the whole line.
  const term::Column column = std::clamp(cursor.column, 0, width);
  if (index > term::LineIndex(0)) {
    const term::Line& above = buffer.line(index - 1);
    std::string text;
    above.appendDisplay(text, 0, above.trimmedLength(width));
    trimEnd(text);
    // A blank line is left unset, not stored as empty text, because contentHeight makes room for a
    // second line whenever above has a value.
    if (!text.empty()) out.above = std::move(text);
  }
  const term::Line& line = buffer.line(index);
  line.appendDisplay(out.before, 0, column);
  std::string rest;
  if (const int end = line.trimmedLength(width); end > column) line.appendDisplay(rest, column, end);
  // Without a live, visible cursor the line is plain text, so no character is set apart.
  if (!online || !terminal.modes().cursorVisible) {
    out.after = std::move(rest);
    return out;
  }
  if (rest.empty()) {
    out.mark = ShellPreviewLines::Mark::block;
    return out;
  }
  // Takes a whole cluster and not one byte or code point, so a letter and its accents are inverted
  // together and the cut never falls inside a UTF-8 sequence.
  const std::size_t cluster = firstCluster(rest);
  out.mark = ShellPreviewLines::Mark::inverted;
  out.marked = rest.substr(0, cluster);
  out.after = rest.substr(cluster);
  return out;
}

ShellPreview::ShellPreview(std::shared_ptr<SessionTab> tab) : tab_(std::move(tab)) {
  get_style_context()->add_class("shell-preview");
  // Filled here because the size request and the drawing both read lines_, and refresh needs
  // something to compare with.
  lines_ = shellPreviewLines(tab_->terminal.model(), tab_->status == SessionStatus::online);
  // Output comes in bursts: one repaint per idle turn of the loop, whatever
  // the number of writes before it.
  terminalChanges_ = tab_->terminal.listen([this] {
    // The refresh already waiting reads the terminal when it runs, so it will cover this change
    // too.
    if (pending_.connected()) return;
    pending_ = Glib::signal_idle().connect(
        [this] {
          // refresh disconnects pending_, so the next output can schedule again; returning false
          // makes the callback run once.
          refresh();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE + 15);  // before the next frame is drawn
  });
}

// The idle callback captures this and must not run after the widget is gone.
ShellPreview::~ShellPreview() { pending_.disconnect(); }

// Also called straight from SessionCard::sync, because going online or offline changes the cursor
// mark without any output. Dropping the waiting call first avoids reading the same text twice.
void ShellPreview::refresh() {
  pending_.disconnect();
  ShellPreviewLines now = shellPreviewLines(tab_->terminal.model(), tab_->status == SessionStatus::online);
  if (now == lines_) return;
  // Only gaining or losing the line above changes the height; for other changes a redraw is
  // enough. This has to be worked out before lines_ is overwritten.
  const bool resize = now.above.has_value() != lines_.above.has_value();
  lines_ = std::move(now);
  // The text is painted by hand, so assistive technology can learn it only from this description.
  std::string spoken = lines_.above ? *lines_.above + "\n" : "";
  spoken += lines_.before + lines_.marked + lines_.after;
  get_accessible()->set_description(spoken);
  if (resize) queue_resize();
  queue_draw();
}

Gtk::SizeRequestMode ShellPreview::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void ShellPreview::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 2 * kPreviewPadding;  // both lines are cut with an ellipsis
  natural = 240;
}

// Measures a fixed letter and not the text shown, so the height depends on the font and the number
// of lines and does not jump with the output. With a line height of 17 it is 37 for one line and
// 54 for two, unless kMinHeight is larger. The const_cast is there because create_pango_layout is
// not a const method.
int ShellPreview::contentHeight() const {
  auto layout = const_cast<ShellPreview*>(this)->create_pango_layout("M");
  layout->set_font_description(previewFont());
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  const int lines = lines_.above ? 2 : 1;
  return std::max(kMinHeight, 2 * kPreviewPadding + lines * h);
}

void ShellPreview::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = contentHeight(); }

// The width is ignored because lines are cut and never wrapped, so the height is the same at any
// width.
void ShellPreview::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  minimum = natural = contentHeight();
}

// Paints the background, the line above if there is one, the cursor's line, and last the block
// into the gap that line left for it.
bool ShellPreview::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  constexpr double r = 10;
  cr->begin_new_sub_path();
  // The half-pixel inset puts the border on pixel centres, so a line one pixel wide comes out
  // sharp. Cairo joins the four corner arcs with straight sides.
  cr->arc(w - r - 0.5, r + 0.5, r, -M_PI / 2, 0);
  cr->arc(w - r - 0.5, h - r - 0.5, r, 0, M_PI / 2);
  cr->arc(r + 0.5, h - r - 0.5, r, M_PI / 2, M_PI);
  cr->arc(r + 0.5, r + 0.5, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
  setSourceArgb(cr, palette::kChrome);
  cr->fill_preserve();
  cr->set_line_width(1);
  setSourceArgb(cr, palette::kDivider);
  cr->stroke();

  // Kept from going negative because Pango takes a width of -1 as no limit, and the ellipsis would
  // be lost.
  const int textWidth = std::max(0, static_cast<int>(w) - 2 * kPreviewPadding);
  const auto makeLayout = [&](const std::string& text) {
    auto layout = create_pango_layout(text);
    layout->set_font_description(previewFont());
    layout->set_width(textWidth * PANGO_SCALE);
    layout->set_ellipsize(Pango::ELLIPSIZE_END);
    // A line break character in the terminal's text must not start a second line here.
    layout->set_single_paragraph_mode(true);
    return layout;
  };
  double y = kPreviewPadding;
  setSourceArgb(cr, kGreen);
  if (lines_.above) {
    auto layout = makeLayout(*lines_.above);
    cr->move_to(kPreviewPadding, y);
    layout->show_in_cairo_context(cr);
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    y += lh;
  }

  // The mark sits in the cursor line's own layout, so the ellipsis treats
  // it as text: a shape of the block's size, or the inverted character.
  const double scale = textScale();
  const bool block = lines_.mark == ShellPreviewLines::Mark::block;
  const std::string placeholder = block ? "\xEF\xBF\xBC" : lines_.marked;  // U+FFFC holds the block's place
  auto layout = makeLayout(lines_.before + placeholder + lines_.after);
  // Pango places attributes by byte, which is what size() counts. With "$ " before the block the
  // range is 2 to 5, as U+FFFC takes three bytes in UTF-8.
  const int markStart = static_cast<int>(lines_.before.size());
  const int markEnd = markStart + static_cast<int>(placeholder.size());
  PangoAttrList* attrs = pango_attr_list_new();
  if (block) {
    const int bw = static_cast<int>(kBlockWidth * scale * PANGO_SCALE),
              bh = static_cast<int>(kBlockHeight * scale * PANGO_SCALE);
    // In Pango units, with y counted from the baseline: three quarters of the block stand above it
    // and one quarter below. At a text scale of 1 the height is 13312 and y is -9984.
    const PangoRectangle rect{0, -bh * 3 / 4, bw, bh};
    // The shape only reserves room in the line; the block itself is painted further down, once the
    // text is in place.
    PangoAttribute* shape = pango_attr_shape_new(&rect, &rect);
    shape->start_index = static_cast<guint>(markStart);
    shape->end_index = static_cast<guint>(markEnd);
    pango_attr_list_insert(attrs, shape);
  } else if (lines_.mark == ShellPreviewLines::Mark::inverted) {
    // Widens 8 bits to the 16 that Pango expects. Multiplying by 257 repeats the byte, so 0xF7
    // becomes 0xF7F7 and 255 becomes exactly 65535.
    const auto rgb = [](Argb c, int shift) { return static_cast<guint16>(((c >> shift) & 0xFF) * 257); };
    PangoAttribute* back = pango_attr_background_new(rgb(kMarkLight, 16), rgb(kMarkLight, 8), rgb(kMarkLight, 0));
    PangoAttribute* fore = pango_attr_foreground_new(rgb(kMarkDark, 16), rgb(kMarkDark, 8), rgb(kMarkDark, 0));
    for (PangoAttribute* a : {back, fore}) {
      a->start_index = static_cast<guint>(markStart);
      a->end_index = static_cast<guint>(markEnd);
      pango_attr_list_insert(attrs, a);
    }
  }
  // The list owns the attributes put into it and the layout takes its own reference to the list,
  // so one unref is all the cleanup there is.
  pango_layout_set_attributes(layout->gobj(), attrs);
  pango_attr_list_unref(attrs);
  cr->move_to(kPreviewPadding, y);
  layout->show_in_cairo_context(cr);

  // Reset on each draw, so block_ is empty unless this draw really painted a block.
  block_ = Gdk::Rectangle(0, 0, 0, 0);
  if (block) {
    // Takes the same byte index as the attributes and answers in Pango units from the layout's
    // left edge, hence the division and the added padding below.
    const Pango::Rectangle at = layout->index_to_pos(markStart);
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    const double bw = kBlockWidth * scale, bh = kBlockHeight * scale;
    const double x = kPreviewPadding + at.get_x() / double(PANGO_SCALE);
    // Cut off by the ellipsis: no block.
    if (at.get_x() / double(PANGO_SCALE) + bw <= textWidth + 0.5) {
      const double top = y + (lh - bh) / 2;  // centred on the line
      cr->rectangle(x, top, bw, bh);
      setSourceArgb(cr, kMarkLight);
      cr->fill();
      block_ = Gdk::Rectangle(static_cast<int>(x), static_cast<int>(top), static_cast<int>(std::ceil(bw)),
                              static_cast<int>(std::ceil(bh)));
    }
  }
  return true;
}

// artForm fixes the card's form for good: either art_ or preview_ is created here, not both, which
// is why the other methods test these pointers before using them.
SessionCard::SessionCard(std::shared_ptr<SessionTab> tab, std::function<void()> onTap, bool artForm)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      tab_(std::move(tab)),
      onTap_(std::move(onTap)),
      artForm_(artForm),
      scaleWatch_([this] { fitArt(); }) {
  get_style_context()->add_class("session-card");
  button_.get_style_context()->add_class("card-button");
  button_.signal_clicked().connect([this] {
    if (onTap_) onTap_();
  });

  dot_.set_size_request(kDotSize, kDotSize);
  dot_.set_valign(Gtk::ALIGN_CENTER);
  // Reads the status while drawing, so sync has only to queue a redraw for the colour to follow.
  dot_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    cr->arc(kDotSize / 2.0, kDotSize / 2.0, kDotSize / 2.0, 0, 2 * M_PI);
    setSourceArgb(cr, statusLook(tab_->status).dot);
    cr->fill();
    return true;
  });
  status_.get_style_context()->add_class("session-status");
  status_.set_xalign(0);
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  auto* statusRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* statusHalf = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  statusHalf->pack_start(dot_, Gtk::PACK_SHRINK);
  statusHalf->pack_start(status_, Gtk::PACK_EXPAND_WIDGET);
  statusRow->pack_start(*statusHalf, Gtk::PACK_EXPAND_WIDGET);
  if (!artForm_) {
    // The status and the environment share the row in two equal halves.
    statusRow->set_homogeneous(true);
    envSlot_.set_halign(Gtk::ALIGN_END);
    statusRow->pack_start(envSlot_, Gtk::PACK_EXPAND_WIDGET);
  }

  title_.get_style_context()->add_class("session-title");
  ellipsized(title_, 2);
  address_.get_style_context()->add_class("monospace");
  address_.get_style_context()->add_class("session-address");
  ellipsized(address_, artForm_ ? 1 : 2);
  auto* titleColumn = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  titleColumn->pack_start(title_, Gtk::PACK_SHRINK);
  titleColumn->pack_start(address_, Gtk::PACK_SHRINK);
  if (artForm_) {
    envSlot_.set_halign(Gtk::ALIGN_START);
    envSlot_.set_margin_top(6);
    titleColumn->pack_start(envSlot_, Gtk::PACK_SHRINK);
  }
  auto* titleRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  auto& terminalIcon = icon("utilities-terminal-symbolic", 20);
  terminalIcon.set_valign(Gtk::ALIGN_START);
  titleRow->pack_start(terminalIcon, Gtk::PACK_SHRINK);
  titleRow->pack_start(*titleColumn, Gtk::PACK_EXPAND_WIDGET);

  auto* text = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
  auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  body->get_style_context()->add_class("session-card-body");
  body->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  text->pack_start(*statusRow, Gtk::PACK_SHRINK);
  text->pack_start(*titleRow, Gtk::PACK_SHRINK);
  if (artForm_) {
    art_ = Gtk::manage(new ServerArt(tab_->status == SessionStatus::online));
    art_->set_size_request(kArtWidth, -1);
    art_->set_valign(Gtk::ALIGN_CENTER);
    // fitArt decides whether the illustration shows. Without this the show_all at the end would
    // reveal it before the card's width is known.
    art_->set_no_show_all(true);
    body->pack_end(*art_, Gtk::PACK_SHRINK);
  } else {
    preview_ = Gtk::manage(new ShellPreview(tab_));
    text->pack_start(*preview_, Gtk::PACK_SHRINK);
  }

  auto* footer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  footer->get_style_context()->add_class("session-card-footer");
  footer->pack_start(icon("utilities-terminal-symbolic"), Gtk::PACK_SHRINK);
  auto* open = Gtk::manage(new Gtk::Label("Open terminal"));
  open->set_xalign(0);
  footer->pack_start(*open, Gtk::PACK_EXPAND_WIDGET);
  footer->pack_end(icon("go-next-symbolic"), Gtk::PACK_SHRINK);

  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  content->pack_start(*body, Gtk::PACK_SHRINK);
  content->pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);
  content->pack_start(*footer, Gtk::PACK_SHRINK);
  button_.add(*content);
  pack_start(*Gtk::manage(new Panel(button_)), Gtk::PACK_SHRINK);

  // The illustration depends on width and text scale, so a change of height alone is ignored.
  // width_ is stored at once: if a fitArt is already waiting, it will use the newest width and no
  // second one is needed.
  signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    if (allocation.get_width() == width_) return;
    width_ = allocation.get_width();
    // Showing the illustration changes what the card asks for: not while
    // GTK is allocating it.
    if (!fitting_.connected()) {
      fitting_ = Glib::signal_idle().connect(
          [this] {
            fitArt();
            return false;
          },
          Glib::PRIORITY_HIGH_IDLE);
    }
  });
  sync();
  show_all();
}

// A fitArt still waiting would otherwise run on a destroyed card.
SessionCard::~SessionCard() { fitting_.disconnect(); }

// Reads everything afresh from the tab, so it can be called after any change without saying what
// changed.
void SessionCard::sync() {
  const StatusLook look = statusLook(tab_->status);
  status_.set_text(look.label);
  dot_.queue_draw();
  title_.set_text(tab_->host.title());
  address_.set_text(tab_->host.endpoint.display());
  // The label is rebuilt only for a new environment. The test for an empty slot covers the first
  // call, when environment_ may already equal the host's value.
  if (environment_ != tab_->host.environment || envSlot_.get_children().empty()) {
    environment_ = tab_->host.environment;
    for (Gtk::Widget* old : envSlot_.get_children()) delete old;
    auto* label = Gtk::manage(new EnvLabel(environment_));
    // Labels made after construction miss the constructor's show_all and have to be shown one by
    // one.
    label->show();
    envSlot_.pack_start(*label, Gtk::PACK_SHRINK);
  }
  if (art_) art_->setOnline(tab_->status == SessionStatus::online);
  if (preview_) preview_->refresh();
  // Gives the button one spoken name made of title and status, such as "web, Connected".
  button_.get_accessible()->set_name(tab_->host.title() + ", " + look.label);
}

// get_visible reports the flag that fitArt sets, not whether the card is on screen at the moment.
bool SessionCard::illustrated() const { return art_ && art_->get_visible(); }

// Can be reached through scaleWatch_ while an idle call is still waiting; that call would only
// repeat this work, so it is dropped first.
void SessionCard::fitArt() {
  fitting_.disconnect();
  if (!art_) return;
  // The desktop's resolution comes in 1024ths of a dpi: 1.55 may read as a
  // hair below it.
  const bool show = width_ >= kArtMinWidth && textScale() < kArtScale - 1e-4;
  // Without the illustration the address may take two lines.
  address_.set_lines(show ? 1 : 2);
  art_->set_visible(show);
}

SessionCardList::SessionCardList(bool artForm, std::function<void(const std::shared_ptr<SessionTab>&)> onOpen)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), artForm_(artForm), onOpen_(std::move(onOpen)) {}

// Builds the new map beside the old one, moving over the cards it can keep; what is left in cards_
// is destroyed when the map is replaced.
void SessionCardList::sync(const std::vector<std::shared_ptr<SessionTab>>& tabs) {
  std::map<std::string, std::unique_ptr<SessionCard>> kept;
  std::vector<std::string> order;
  for (const auto& tab : tabs) {
    auto found = cards_.find(tab->id);
    std::unique_ptr<SessionCard> card;
    if (found != cards_.end() && found->second->tab() == tab) {
      card = std::move(found->second);
      card->sync();
    } else {
      // The callback holds the tab weakly, so it does not add an owner, and a tap after the tab
      // has gone does nothing.
      card = std::make_unique<SessionCard>(
          tab,
          [this, weak = std::weak_ptr<SessionTab>(tab)] {
            if (auto tab = weak.lock()) onOpen_(tab);
          },
          artForm_);
    }
    order.push_back(tab->id);
    kept[tab->id] = std::move(card);
  }
  if (order != order_) {
    // remove only detaches a card, as its unique_ptr still owns it. All of them are taken out
    // because pack_start can only append, so this is the way to get a new order.
    for (Gtk::Widget* child : get_children()) remove(*child);
    for (const std::string& id : order) pack_start(*kept[id], Gtk::PACK_SHRINK);
    order_ = std::move(order);
  }
  cards_ = std::move(kept);
  set_visible(!tabs.empty());
}

std::vector<SessionCard*> SessionCardList::cards() const {
  std::vector<SessionCard*> out;
  // Follows order_ because the map is sorted by id, not by place on screen. Both describe the same
  // last sync, so at() finds each id.
  for (const std::string& id : order_) out.push_back(cards_.at(id).get());
  return out;
}

}  // namespace ostrel
