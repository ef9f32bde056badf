// SPDX-License-Identifier: MIT
/* A Modbus/TCP device made with libmodbus, for the interop tests.
 *
 * Usage: libmodbus_server [PORT]
 *
 * Listens on 127.0.0.1 (PORT, or a port the system chooses when it is 0 or
 * missing), prints "PORT <n>" on one line once it listens, and serves any
 * number of clients from one select() loop: each request is read with
 * modbus_receive and answered by modbus_reply from one register map. Holding
 * registers 0..9 hold 0x1234, 0x5678, 0, 0, ...; a function libmodbus does not
 * know gets its exception reply. Every unit identifier is answered.
 *
 * It ends when killed, or when its standard input closes, so it never
 * outlives the test that started it.
 */

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

static int bound_port(int fd)
{
    struct sockaddr_in local;
    socklen_t len = sizeof local;
    memset(&local, 0, sizeof local);
    if (getsockname(fd, (struct sockaddr *)&local, &len) < 0)
        return -1;
    return ntohs(local.sin_port);
}

int main(int argc, char **argv)
{
    const int port = argc > 1 ? atoi(argv[1]) : 0;
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx) {
        fprintf(stderr, "modbus_new_tcp: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 10, 0);
    if (!map) {
        fprintf(stderr, "modbus_mapping_new: %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    map->tab_registers[0] = 0x1234;
    map->tab_registers[1] = 0x5678;

    const int listener = modbus_tcp_listen(ctx, 16);
    if (listener < 0) {
        fprintf(stderr, "modbus_tcp_listen: %s\n", modbus_strerror(errno));
        modbus_mapping_free(map);
        modbus_free(ctx);
        return 1;
    }
    printf("PORT %d\n", bound_port(listener));
    fflush(stdout);

    fd_set clients;
    FD_ZERO(&clients);
    int max_fd = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

    for (;;) {
        fd_set ready = clients;
        FD_SET(listener, &ready);
        FD_SET(STDIN_FILENO, &ready);
        const int top = max_fd > STDIN_FILENO ? max_fd : STDIN_FILENO;
        if (select(top + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR)
                continue;
            perror("select");
            break;
        }
        if (FD_ISSET(STDIN_FILENO, &ready)) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break; /* the test has gone */
        }
        if (FD_ISSET(listener, &ready)) {
            const int fd = accept(listener, NULL, NULL);
            if (fd >= 0) {
                if (fd >= FD_SETSIZE) {
                    close(fd);
                } else {
                    FD_SET(fd, &clients);
                    if (fd > max_fd)
                        max_fd = fd;
                }
            }
        }
        for (int fd = 0; fd <= max_fd; ++fd) {
            if (fd == listener || !FD_ISSET(fd, &clients) || !FD_ISSET(fd, &ready))
                continue;
            modbus_set_socket(ctx, fd);
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                modbus_reply(ctx, query, rc, map);
            } else if (rc < 0) {
                /* Closed by the peer, or a frame libmodbus cannot read. */
                close(fd);
                FD_CLR(fd, &clients);
            }
        }
    }

    for (int fd = 0; fd <= max_fd; ++fd)
        if (FD_ISSET(fd, &clients))
            close(fd);
    close(listener);
    modbus_mapping_free(map);
    modbus_free(ctx);
    return 0;
}
