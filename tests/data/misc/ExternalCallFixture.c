/* A tiny shared library the external-call tests load and call. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Every call of a function below counts here, so a test sees whether a call
   reached the library at all. */
static int g_calls;

double fixture_calls(void) {
    return (double)g_calls;
}

double fixture_add(double a, double b) {
    ++g_calls;
    return a + b;
}

double fixture_constant(void) {
    ++g_calls;
    return 42.0;
}

double fixture_weighted(double a, double b, double c, double d, double e, double f, double g, double h,
                        double i, double j, double k, double l, double m, double n, double o, double p) {
    ++g_calls;
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l +
           13 * m + 14 * n + 15 * o + 16 * p;
}

double fixture_length(const char* text) {
    ++g_calls;
    return text ? (double)strlen(text) : -1.0;
}

const char* fixture_greeting(const char* name, double times) {
    static char out[256];
    ++g_calls;
    out[0] = 0;
    for (int i = 0; i < (int)times && strlen(out) + strlen(name) + 1 < sizeof out; ++i) {
        strcat(out, name);
        strcat(out, "!");
    }
    return out;
}

/* (real, string, real, string) -> string: "a|b|c|d". */
const char* fixture_join(double a, const char* b, double c, const char* d) {
    static char out[256];
    ++g_calls;
    snprintf(out, sizeof out, "%g|%s|%g|%s", a, b ? b : "(null)", c, d ? d : "(null)");
    return out;
}

const char* fixture_nothing(void) {
    ++g_calls;
    return NULL;
}

/* The callbacks the runner hands over, and a thread that raises an event
   through them. The map is made from a count and then, per pair, a key, a
   real and a text (null for the real). */
typedef void (*fixture_queue_fn)(int map, int subtype);
typedef int (*fixture_create_fn)(int count, ...);
typedef int (*fixture_add_real_fn)(int map, const char* key, double value);
typedef int (*fixture_add_text_fn)(int map, const char* key, const char* text);

static fixture_queue_fn g_queue;
static fixture_create_fn g_create;
static fixture_add_real_fn g_addReal;
static fixture_add_text_fn g_addText;
static pthread_t g_thread;
static int g_threadRunning;
static double g_eventValue;
static int g_lastMap = -1;

void fixture_RegisterCallbacks(void* queue, void* create, void* addReal, void* addText) {
    g_queue = (fixture_queue_fn)queue;
    g_create = (fixture_create_fn)create;
    g_addReal = (fixture_add_real_fn)addReal;
    g_addText = (fixture_add_text_fn)addText;
}

static void* fixture_raise(void* unused) {
    (void)unused;
    int map = g_create(2, "event_type", 0.0, "fixture", "value", g_eventValue, (const char*)NULL);
    g_addReal(map, "twice", g_eventValue * 2);
    g_addText(map, "from", "thread");
    g_lastMap = map;
    g_queue(map, 70);
    return NULL;
}

/* Starts the thread; 1 when it started. */
double fixture_raise_event(double value) {
    if (!g_queue || !g_create || !g_addReal || !g_addText || g_threadRunning) return 0.0;
    g_eventValue = value;
    g_threadRunning = pthread_create(&g_thread, NULL, fixture_raise, NULL) == 0;
    return g_threadRunning ? 1.0 : 0.0;
}

/* Waits for the thread; the map it raised, or -1. */
double fixture_wait_event(void) {
    if (!g_threadRunning) return -1.0;
    pthread_join(g_thread, NULL);
    g_threadRunning = 0;
    return (double)g_lastMap;
}

/* (real, real) -> string: "a:b". */
const char* fixture_pair_text(double a, double b) {
    static char out[64];
    ++g_calls;
    snprintf(out, sizeof out, "%g:%g", a, b);
    return out;
}

/* A map of three pairs, the first with neither key nor text, or a call with
   only a count (negative or past any bound), which the runner must refuse
   before reading pairs. */
double fixture_create_map(double count) {
    if (!g_create) return -2.0;
    if ((int)count == 3)
        return (double)g_create(3, (const char*)NULL, 4.0, (const char*)NULL, "text", 1.0, "t", "real", -2.25,
                                (const char*)NULL);
    return (double)g_create((int)count);
}
