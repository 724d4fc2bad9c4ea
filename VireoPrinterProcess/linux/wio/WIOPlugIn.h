/* Binary contract between the printer process and the printer I/O plug-in bundle.
   A bundle's Contents/Info.plist lists its factories ("CFPlugInFactories": factory UUID ->
   exported function name) and the factories per plug-in type ("CFPlugInTypes": type UUID ->
   array of factory UUIDs). A factory returns an instance whose first field points to an
   IUnknown-style table; interfaces are reached through QueryInterface. Dictionaries, arrays and
   data cross the boundary as libplist nodes (plist_t). */
#ifndef WIO_PLUGIN_H
#define WIO_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A UUID as its 16 bytes in text order. */
typedef struct WIOUUIDBytes
{
    unsigned char byte[16];
} WIOUUIDBytes;

#define WIO_PLUGIN_TYPE_UUID "0A4EA960-53B8-11D6-9E3D-003065F95C1E"
#define WIO_IO_INTERFACE_UUID "0AEBC5D8-53B8-11D6-8667-003065F95C1E"
#define WIO_PORTINFO_INTERFACE_UUID "0CEE25C8-9C4C-11D6-89F9-003065F95C1E"
#define WIO_IUNKNOWN_UUID "00000000-0000-0000-C000-000000000046"

#define WIO_S_OK 0
#define WIO_E_NOINTERFACE ((int32_t)0x80000004)

/* The table every instance starts with; self is the instance pointer (a pointer to the table
   pointer). QueryInterface takes a reference on success. */
typedef struct WIOIUnknownVTbl
{
    void* reserved;                                                      /* slot 0 */
    int32_t (*QueryInterface)(void* self, WIOUUIDBytes iid, void** out); /* slot 1 */
    uint32_t (*AddRef)(void* self);                                      /* slot 2 */
    uint32_t (*Release)(void* self);                                     /* slot 3 */
} WIOIUnknownVTbl;

/* Factory exported by the bundle: the allocator is always null; returns an instance holding one
   reference, or null when it does not make that type. */
typedef void* (*WIOPlugInFactoryFunction)(void* allocator, const WIOUUIDBytes* type);

/* Called by the plug-in from its own thread while a channel is open; returns status. With status 0
   text is a status answer: a text line, CR LF, then at least 258 readable bytes. */
typedef int (*IOPlugInStatusCallback)(void* data, int status, char* text);

typedef struct IOPlugInInitParam
{
    const void* address;             /* plist_t data node: the printer's "InfoAddress" */
    void* reserved1;                 /* 0 */
    void* reserved2;                 /* 0 */
    IOPlugInStatusCallback callback; /* mode 2: status callback; mode 3: null */
    void* callbackData;              /* handed back to the callback */
    const char* pluginPath;          /* the bundle's folder, UTF-8 */
} IOPlugInInitParam;

typedef struct ControlElement
{
    const void* data; /* request bytes */
    long length;      /* their count */
    long reserved;    /* 0 */
    long length2;     /* the count again */
} ControlElement;

typedef struct WIOXInfo
{
    long size;         /* sizeof(WIOXInfo), set by the caller */
    long bytesWritten; /* print data taken since open */
    char address[256]; /* the printer's address text, NUL-terminated */
} WIOXInfo;

#define WIO_INIT_MODE_CALLBACK 2
#define WIO_INIT_MODE_NO_CALLBACK 3
#define WIO_STATUS_BUFFER_SIZE 257

/* The I/O interface; self is the interface pointer (a pointer to this table's pointer). */
typedef struct IOPlugInInterface
{
    void* reserved0;                                                   /* 0: never called */
    int (*release)(void* self);                                        /* 1 */
    int (*init)(void* self, int mode, const IOPlugInInitParam* param); /* 2: 0 ready */
    int (*term)(void* self);                                           /* 3 */
    int (*open)(void* self);                                           /* 4: 0 open */
    int (*close)(void* self);                                          /* 5 */
    void* reserved6;                                                   /* 6: never called */
    int (*cancel)(void* self);                                         /* 7 */
    int (*write)(void* self, const char* data, long* length);          /* 8: in offered, out taken; 0 or 1 */
    int (*flush)(void* self, unsigned char flag);                      /* 9: flag always 0 */
    int (*tab)(void* self);                                            /* 10 */
    int (*status)(void* self, char* buffer);                           /* 11: fills 257 zeroed bytes */
    int (*read)(void* self, char* buffer, long* length);               /* 12 */
    int (*control)(void* self, ControlElement* element);               /* 13 */
    int (*getinfo)(void* self, WIOXInfo* info);                        /* 14 */
} IOPlugInInterface;

/* The port-information interface. init takes mode 2 and a plist_t dictionary; getlist returns a
   plist_t dictionary that the plug-in keeps, whose "InfoPrinterList" is an array of printer
   entries ("InfoPrinterName", "InfoTargetName" strings, "InfoAddress" data). */
typedef struct PortInfoInterface
{
    void* reserved0;                                     /* 0 */
    int (*release)(void* self);                          /* 1 */
    int (*init)(void* self, int mode, void* dictionary); /* 2: 0 ready */
    int (*term)(void* self);                             /* 3 */
    void* (*getlist)(void* self);                        /* 4 */
} PortInfoInterface;

#ifdef __cplusplus
}
#endif

#endif
