// Right-click in the page. WebKit's own menu offers Back, Forward, Reload
// and (with the developer extras) the inspector, and one click on Reload
// throws away the editor's unsaved state. Text fields (inputs, text areas,
// editable elements) keep a menu for their editing: cut, copy, paste, select
// all, spelling, input methods, emoji. Everywhere else there is no menu.
#include "desktop.hpp"

namespace velquin::shell::gtk {

namespace {

bool editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
            return true;
        default:
            return false;
    }
}

}  // namespace

void keep_editing_items(WebKitContextMenu* menu) {
    // A copy: removing an item changes the menu's own list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool after_separator = true;  // none at the top
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (after_separator) {
                webkit_context_menu_remove(menu, item);
            } else {
                after_separator = true;
            }
        } else if (editing_action(webkit_context_menu_item_get_stock_action(item))) {
            after_separator = false;
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // Nor at the bottom.
    if (GList* last = g_list_last(webkit_context_menu_get_items(menu))) {
        auto* item = static_cast<WebKitContextMenuItem*>(last->data);
        if (webkit_context_menu_item_is_separator(item)) webkit_context_menu_remove(menu, item);
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;  // no menu at all
    keep_editing_items(menu);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace velquin::shell::gtk
