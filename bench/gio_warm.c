// SPDX-License-Identifier: LGPL-2.1-or-later
/*
 * GIO's side of the in-process comparison, on the data directories of the environment:
 *   gio_warm TYPE ID   per-call medians, warm: g_app_info_get_all_for_type(TYPE),
 *                      g_app_info_get_default_for_type(TYPE), g_desktop_app_info_new(ID),
 *                      g_app_info_get_all() with every name read
 * Lines are "name<TAB>microseconds", named after the library calls they stand beside.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*Op)(const char *arg);

static void allForType(const char *type)
{
    g_list_free_full(g_app_info_get_all_for_type(type), g_object_unref);
}

static void defaultForType(const char *type)
{
    GAppInfo *info = g_app_info_get_default_for_type(type, FALSE);
    if (info)
        g_object_unref(info);
}

static void desktopAppInfo(const char *id)
{
    GDesktopAppInfo *info = g_desktop_app_info_new(id);
    if (info)
        g_object_unref(info);
}

/* Every application, and each one's name: what a launcher's list reads. */
static void allNames(const char *unused)
{
    (void)unused;
    GList *all = g_app_info_get_all();
    size_t length = 0;
    for (GList *item = all; item; item = item->next)
        length += strlen(g_app_info_get_name(G_APP_INFO(item->data)));
    if (length == 0)
        fprintf(stderr, "no names\n");
    g_list_free_full(all, g_object_unref);
}

static int compare(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double medianMicros(Op op, const char *arg)
{
    gint64 first = g_get_monotonic_time();
    op(arg); /* warm */
    first = g_get_monotonic_time() - first;
    /* A call of seconds is timed three times, not fifteen. */
    const int rounds = first > 100000 ? 3 : 15;
    long batch = 1;
    while (first < 1000) {
        gint64 start = g_get_monotonic_time();
        for (long i = 0; i < batch; ++i)
            op(arg);
        if (g_get_monotonic_time() - start >= 1000 || batch >= (1 << 20))
            break;
        batch *= 2;
    }
    double perCall[15];
    for (int round = 0; round < rounds; ++round) {
        gint64 start = g_get_monotonic_time();
        for (long i = 0; i < batch; ++i)
            op(arg);
        perCall[round] = (double)(g_get_monotonic_time() - start) / (double)batch;
    }
    qsort(perCall, (size_t)rounds, sizeof perCall[0], compare);
    return perCall[rounds / 2];
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gio_warm TYPE ID\n");
        return 2;
    }
    GDesktopAppInfo *check = g_desktop_app_info_new(argv[2]);
    if (!check) {
        fprintf(stderr, "no application %s\n", argv[2]);
        return 1;
    }
    g_object_unref(check);
    printf("queryByMimeType\t%.3f\n", medianMicros(allForType, argv[1]));
    printf("preferredService\t%.3f\n", medianMicros(defaultForType, argv[1]));
    printf("serviceByStorageId\t%.3f\n", medianMicros(desktopAppInfo, argv[2]));
    printf("allServicesNames\t%.3f\n", medianMicros(allNames, NULL));
    return 0;
}
