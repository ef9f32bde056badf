// SPDX-License-Identifier: MIT
#pragma once

// Failures made on purpose, for tests: the socket layer asks here before
// each setup call of the system (setsockopt, ioctlsocket, WSACreateEvent,
// WSAEventSelect, the notifiers), so that a test reaches the path a real
// failure of that call takes, on the system it runs on. Nothing is armed
// unless a test arms it. UI thread only, like the rest of net/.

// Makes the call named `call` fail with `error` (not 0), once: the first
// call of that name from now, or the one after `skip` calls that succeed.
// One failure is armed at a time; arming another replaces it.
void failSocketCall(const char *call, int error, int skip = 0);
// Disarms what failSocketCall() armed and did not yet fire.
void clearSocketCallFailure();

// For the socket layer, before it makes the call: the error to fail with
// instead, or 0 to make the call.
int injectedSocketFailure(const char *call);
