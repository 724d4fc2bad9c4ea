// The GTK job window.
#include "JobWindow.h"

namespace KPrint {

namespace {

// Mirrors the delegate's job list into a GTK list store and forwards button clicks, selection
// changes and the close request to the delegate. Cell text is pulled from the delegate by row
// index, so its list must already hold a change when a row method is called. Reloads, insertions
// and removals note the selected index, edit the store with reloading_ set, then select that index
// again, which keeps the delegate from being called back in the middle of its own update. Signal
// handlers are static and receive the window as their user data.
const int kColumnCount = 4;

// Text as the toolkit takes it: valid UTF-8, each invalid byte shown as a replacement mark (a job
// name or a path may hold any bytes, and the toolkit warns of invalid text).
std::string Shown(const std::string& text)
{
    // The length is passed so that a zero byte inside the text is replaced too instead of ending
    // it. The result is a new allocation, copied before it is freed.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    const std::string shown = valid;
    g_free(valid);
    return shown;
}

// G_CALLBACK drops the handler's type, so action must have the signature of a "clicked" handler
// and self must be the JobWindow it casts back to.
GtkWidget* Button(const std::string& title, GCallback action, gpointer self)
{
    GtkWidget* button = gtk_button_new_with_label(Shown(title).c_str());
    g_signal_connect(button, "clicked", action, self);
    return button;
}

} // namespace

JobWindow::JobWindow(KPrintAppDelegate& delegate, std::function<void()> onClose)
    : delegate_(delegate), onClose_(std::move(onClose))
{
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Loomwright Spooler");
    gtk_window_set_default_size(GTK_WINDOW(window_), 720, 360);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(layout), 6);
    gtk_container_add(GTK_CONTAINER(window_), layout);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    print_ = Button(delegate_.Localized("PRINT"), G_CALLBACK(OnPrint), this);
    cancel_ = Button(delegate_.Localized("CANCEL"), G_CALLBACK(OnCancel), this);
    remove_ = Button(delegate_.Localized("REMOVE"), G_CALLBACK(OnRemove), this);
    gtk_box_pack_start(GTK_BOX(buttons), print_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), cancel_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(buttons), remove_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(layout), buttons, FALSE, FALSE, 0);

    notice_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(notice_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(notice_), 0.0f);
    gtk_label_set_selectable(GTK_LABEL(notice_), TRUE);
    // Keeps gtk_widget_show_all below from revealing the empty label; ShowNotice alone decides
    // whether it is visible.
    gtk_widget_set_no_show_all(notice_, TRUE);
    gtk_box_pack_start(GTK_BOX(layout), notice_, FALSE, FALSE, 0);

    // Store column i holds the value of kJobColumns[i], and the "text" attribute below binds view
    // column i to it, so kColumnCount must match that table's length.
    rows_ = gtk_list_store_new(kColumnCount, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
    // The view takes its own reference to the store; the one from gtk_list_store_new stays with
    // this class until the destructor.
    table_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rows_));
    for (int i = 0; i < kColumnCount; ++i) {
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            Shown(delegate_.Localized(kJobColumns[i].titleKey)).c_str(), text, "text", i, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(table_), column);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(table_));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    g_signal_connect(selection, "changed", G_CALLBACK(OnSelection), this);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroll), table_);
    gtk_box_pack_start(GTK_BOX(layout), scroll, TRUE, TRUE, 0);

    gtk_widget_show_all(window_);
    // Picks up a notice the delegate raised before this window existed.
    ShowNotice(delegate_.Notice());
}

JobWindow::~JobWindow()
{
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);
    }
    g_object_unref(rows_);
}

void JobWindow::ReloadData()
{
    const long selected = SelectedRow();
    reloading_ = true;
    gtk_list_store_clear(rows_);
    const long count = delegate_.NumberOfRows();
    for (long row = 0; row < count; ++row) {
        GtkTreeIter iter;
        gtk_list_store_append(rows_, &iter);
        FillRow(&iter, row);
    }
    Reselect(selected);
    reloading_ = false;
}

void JobWindow::RowsInserted(long first, long count)
{
    const long selected = SelectedRow();
    reloading_ = true;
    // Ascending order makes each position exist when it is reached: with 3 rows, first 3 and count
    // 2 insert at 3, then 4.
    for (long row = first; row < first + count; ++row) {
        GtkTreeIter iter;
        gtk_list_store_insert(rows_, &iter, static_cast<gint>(row));
        FillRow(&iter, row);
    }
    Reselect(selected);
    reloading_ = false;
}

void JobWindow::RowRemoved(long row)
{
    const long selected = SelectedRow();
    reloading_ = true;
    GtkTreeIter iter;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows_), &iter, nullptr, static_cast<gint>(row))) {
        gtk_list_store_remove(rows_, &iter);
    }
    // When the selected row 2 of 5 is removed, index 2 now selects the job that followed it; when
    // the last row is removed, the index is past the end and the selection is cleared.
    Reselect(selected);
    reloading_ = false;
}

void JobWindow::RowChanged(long row)
{
    GtkTreeIter iter;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows_), &iter, nullptr, static_cast<gint>(row))) {
        FillRow(&iter, row);
    }
}

void JobWindow::FillRow(GtkTreeIter* iter, long row)
{
    for (int i = 0; i < kColumnCount; ++i) {
        const std::string value = Shown(delegate_.ObjectValue(kJobColumns[i].identifier, row));
        // The store copies the string, so value may go out of scope; -1 ends the argument list.
        gtk_list_store_set(rows_, iter, i, value.c_str(), -1);
    }
}

// Changing the selection emits "changed", so callers must have reloading_ set. A row of -1, as
// SelectedRow gives for no selection, clears it.
void JobWindow::Reselect(long row)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(table_));
    if (row < 0 || row >= gtk_tree_model_iter_n_children(GTK_TREE_MODEL(rows_), nullptr)) {
        gtk_tree_selection_unselect_all(selection);
        return;
    }
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
}

long JobWindow::SelectedRow()
{
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(table_)), &model, &iter)) {
        return -1;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // The list is flat, so the path's first index is the row. The index array belongs to the path
    // and must be read before the path is freed.
    const long row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

void JobWindow::SetButtonsEnabled(bool print, bool cancel, bool remove)
{
    gtk_widget_set_sensitive(print_, print);
    gtk_widget_set_sensitive(cancel_, cancel);
    gtk_widget_set_sensitive(remove_, remove);
}

void JobWindow::ShowNotice(const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(notice_), Shown(text).c_str());
    gtk_widget_set_visible(notice_, !text.empty());
}

// Returns TRUE on both paths, since FALSE would let GTK destroy the window while window_ still
// points to it; the destructor destroys it instead.
gboolean JobWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    JobWindow& window = *static_cast<JobWindow*>(self);
    if (!window.delegate_.WindowShouldClose()) {
        return TRUE;
    }
    if (KPrintAppDelegate::ShouldTerminateAfterLastWindowClosed() && window.onClose_) {
        window.onClose_();
    }
    return TRUE; // the window goes with the application
}

// Skipped updates leave the buttons to the delegate, which sets them itself once its list change
// is done.
void JobWindow::OnSelection(GtkTreeSelection*, gpointer self)
{
    JobWindow& window = *static_cast<JobWindow*>(self);
    if (!window.reloading_) {
        window.delegate_.SelectionDidChange();
    }
}

void JobWindow::OnPrint(GtkButton*, gpointer self)
{
    static_cast<JobWindow*>(self)->delegate_.ActPrint();
}

void JobWindow::OnCancel(GtkButton*, gpointer self)
{
    static_cast<JobWindow*>(self)->delegate_.ActCancel();
}

// The delegate looks up the selected row itself and ignores a job that is printing or canceling,
// so nothing is checked here.
void JobWindow::OnRemove(GtkButton*, gpointer self)
{
    static_cast<JobWindow*>(self)->delegate_.ActRemove();
}

} // namespace KPrint
