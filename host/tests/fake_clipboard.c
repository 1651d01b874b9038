/* The desktop's clipboard for tests: "own TEXT" puts TEXT on it and serves it until another
 * program takes the clipboard (then prints "lost" and ends); "read" prints what is on it, or
 * "<empty>". */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static void on_clear(GtkClipboard *clipboard, gpointer data) {
  (void)clipboard;
  (void)data;
  printf("lost\n");
  fflush(stdout);
  gtk_main_quit();
}

static void on_get(GtkClipboard *clipboard, GtkSelectionData *selection, guint info, gpointer data) {
  (void)clipboard;
  (void)info;
  gtk_selection_data_set_text(selection, data, -1);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkClipboard *clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (argc == 3 && strcmp(argv[1], "own") == 0) {
    GtkTargetList *list = gtk_target_list_new(NULL, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint n = 0;
    GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &n);
    if (!gtk_clipboard_set_with_data(clipboard, targets, n, on_get, on_clear, argv[2])) return 1;
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "read") == 0) {
    gchar *text = gtk_clipboard_wait_for_text(clipboard);
    printf("%s\n", text ? text : "<empty>");
    g_free(text);
    return 0;
  }
  fprintf(stderr, "usage: %s own TEXT | read\n", argv[0]);
  return 2;
}
