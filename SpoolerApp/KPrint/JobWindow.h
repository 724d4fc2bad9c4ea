// The job window in GTK 3: the table with the four job columns and the Print, Cancel and Remove
// buttons. It only shows the delegate's state and passes the user's actions on.
#pragma once

#include "KPrintAppDelegate.h"

#include <functional>
#include <gtk/gtk.h>

namespace KPrint {

class JobWindow : public JobView
{
public:
    // onClose runs when the delegate lets the window close.
    JobWindow(KPrintAppDelegate& delegate, std::function<void()> onClose);
    ~JobWindow() override;
    JobWindow(const JobWindow&) = delete;
    JobWindow& operator=(const JobWindow&) = delete;

    void ReloadData() override;
    void RowsInserted(long first, long count) override;
    void RowRemoved(long row) override;
    void RowChanged(long row) override;
    long SelectedRow() override;
    void SetButtonsEnabled(bool print, bool cancel, bool remove) override;
    void ShowNotice(const std::string& text) override;

private:
    // The delegate's values for the row at iter.
    void FillRow(GtkTreeIter* iter, long row);
    // Selects the row at the index (when there is one) without telling the delegate.
    void Reselect(long row);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
    static void OnSelection(GtkTreeSelection*, gpointer self);
    static void OnPrint(GtkButton*, gpointer self);
    static void OnCancel(GtkButton*, gpointer self);
    static void OnRemove(GtkButton*, gpointer self);

    KPrintAppDelegate& delegate_;
    std::function<void()> onClose_;
    GtkWidget* window_ = nullptr;
    GtkWidget* table_ = nullptr;
    GtkWidget* notice_ = nullptr; // the delegate's message above the table, hidden while empty
    GtkListStore* rows_ = nullptr;
    GtkWidget* print_ = nullptr;
    GtkWidget* cancel_ = nullptr;
    GtkWidget* remove_ = nullptr;
    bool reloading_ = false; // selection changes made by a reload are not the user's
};

} // namespace KPrint
