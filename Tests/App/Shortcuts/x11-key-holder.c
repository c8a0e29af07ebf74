/* A second X client for the window tests. It holds what it is asked to hold until its standard
 * input closes, then exits (the server drops its grabs and windows with the connection).
 *
 *   x11-key-holder grab KEYCODE MODIFIERS   grabs the key on the root window
 *   x11-key-holder window X Y WIDTH HEIGHT  maps a plain window there
 *
 * Prints "ready" once the server has done it, or "failed" and exits with 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <xcb/xcb.h>

static void waitForStdinToClose(void) {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

int main(int argc, char** argv) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (argc == 4 && strcmp(argv[1], "grab") == 0) {
        const xcb_keycode_t key = (xcb_keycode_t)atoi(argv[2]);
        const uint16_t modifiers = (uint16_t)atoi(argv[3]);
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, screen->root, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            free(error);
            puts("failed");
            return 1;
        }
    } else if (argc == 6 && strcmp(argv[1], "window") == 0) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)atoi(argv[2]), (int16_t)atoi(argv[3]),
                          (uint16_t)atoi(argv[4]), (uint16_t)atoi(argv[5]), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL)); /* a round trip: mapped */
    } else {
        fputs("usage: x11-key-holder grab KEYCODE MODIFIERS | window X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    puts("ready");
    fflush(stdout);
    waitForStdinToClose();
    xcb_disconnect(c);
    return 0;
}
