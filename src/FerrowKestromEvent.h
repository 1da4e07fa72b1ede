// The module's one event provider, FerrowKestromEvent, and its catalogue. Error events (level 2) are
// written while a listener has the provider enabled for errors, informational events (level 4)
// while it is enabled for information; trace messages (event 2000) also need the setting
// enableTrace (see traceEnabled in Configuration.h). Callers test the gate first and build a
// text only then. Every writer may be called from any thread; the enable bits are one word that
// only the enable callback writes.
#pragma once

#include "win32/evntprov.h"

// Registers the provider unless it is registered already; returns the Win32 status.
ULONG registerEventProvider();
// Unregisters the provider when it is registered; returns the Win32 status.
ULONG unregisterEventProvider();

bool errorEventsEnabled();
bool infoEventsEnabled();

// Writes an event without data.
ULONG writeEvent(const EVENT_DESCRIPTOR& descriptor);
// Writes an event with one UTF-16 string; a null text is written as "NULL".
ULONG writeEvent(const EVENT_DESCRIPTOR& descriptor, const char16_t* text);

// The provider's GUID, {DDB3FC6E-6CC4-4871-9F27-88C1B1F19BBA}.
extern const GUID FerrowKestromEventProvider;

// One descriptor per catalogue event.
extern const EVENT_DESCRIPTOR ConfigurationReadError;        // 1000 "Unable to read configuration: %1"
extern const EVENT_DESCRIPTOR OsVersionError;                // 1001 "Cannot get OS version info. Error: %1"
extern const EVENT_DESCRIPTOR OsVersionTooOld;               // 1002
extern const EVENT_DESCRIPTOR AlgorithmNotFound;             // 1003
extern const EVENT_DESCRIPTOR UnsupportedKeyAlgorithm;       // 1004
extern const EVENT_DESCRIPTOR CreateKeyAuthenticationFailure;  // 1005
extern const EVENT_DESCRIPTOR CreateKeyFailure;              // 1006
extern const EVENT_DESCRIPTOR DropKeyAuthenticationFailure;  // 1007
extern const EVENT_DESCRIPTOR EncryptAuthenticationFailure;  // 1008
extern const EVENT_DESCRIPTOR DecryptAuthenticationFailure;  // 1009
extern const EVENT_DESCRIPTOR CreateKeySuccess;              // 1010
extern const EVENT_DESCRIPTOR DropKeySuccess;                // 1011
extern const EVENT_DESCRIPTOR ExportKeySuccess;              // 1012
extern const EVENT_DESCRIPTOR EncryptSuccess;                // 1013
extern const EVENT_DESCRIPTOR DecryptSuccess;                // 1014
extern const EVENT_DESCRIPTOR ProviderLoadSuccess;           // 1015
extern const EVENT_DESCRIPTOR ProviderUnloadSuccess;         // 1016
extern const EVENT_DESCRIPTOR TraceMessage;                  // 2000 "%1"
extern const EVENT_DESCRIPTOR GenericError;                  // 2001 "Error: %1"
extern const EVENT_DESCRIPTOR AuthenticationError;           // 2051 "Authentication Error: %1"
