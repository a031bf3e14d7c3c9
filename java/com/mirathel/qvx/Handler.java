package com.mirathel.qvx;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.FileNotFoundException;
import java.io.FilePermission;
import java.io.IOException;
import java.io.InputStream;
import java.net.JarURLConnection;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLConnection;
import java.net.URLStreamHandler;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.security.Permission;
import java.text.SimpleDateFormat;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Date;
import java.util.HashMap;
import java.util.Iterator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TimeZone;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.zip.CRC32;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;
import java.util.zip.ZipException;
import java.util.zip.ZipFile;

/**
 * Stream handler of "qvx" URLs: their bytes come out of the program's payload through
 * natives of the executable. The VM finds this class because the launcher puts
 * "com.mirathel" in front of "java.protocol.handler.pkgs".
 */
public class Handler extends URLStreamHandler {
    /**
     * Bytes last read per URL text, least recently used dropped first, at most
     * CACHE_LIMIT bytes in all: a cache of soft references is never cleared while the heap
     * has room, and a large heap then keeps every resource a program ever read.
     */
    protected static Map<String, byte[]> loadedData;
    static final int CACHE_LIMIT = 2 * 1024 * 1024;
    private static long cachedBytes;

    /** The archives libraries asked a connection for as a JarFile, by "qvx:" URL text. */
    private static final Map<String, JarFile> jarFiles = new HashMap<String, JarFile>();

    /** Entries up to this size are read whole (and cached); larger ones are streamed. */
    static final int WHOLE_READ_LIMIT = 256 * 1024;

    // Positions in the facts describeResource returns.
    static final int SIZE = 0;
    static final int STORED_SIZE = 1;
    static final int METHOD = 2;
    static final int CRC = 3;
    static final int DOS_TIME = 4;
    static final int EXTENDED_TIME = 5;
    static final int DEFLATED = 8;

    static {
        loadedData = new LinkedHashMap<String, byte[]>(64, 0.75f, true);
        TovarinClassLoader.bindNatives(Handler.class);
    }

    public Handler() {
    }

    @Override
    protected URLConnection openConnection(URL u) throws IOException {
        return new Connection(this, u);
    }

    /**
     * A relative reference resolves inside the archive of its base, as against a jar URL:
     * 'x.css' beside the base, '/x.css' at the archive's root, "." and ".." steps within
     * the archive. An absolute "qvx:" text keeps its form.
     */
    @Override
    protected void parseURL(URL u, String spec, int start, int limit) {
        String text = spec.substring(start, limit);
        String base = u.getPath();
        boolean relative = base != null && !(start >= 4 && spec.regionMatches(true, start - 4, "qvx:", 0, 4));
        String path = relative ? resolve(base, text) : text;
        setURL(u, "qvx", "", -1, null, null, path, null, u.getRef());
    }

    static String resolve(String base, String reference) {
        if (reference.length() == 0) {
            return base;
        }
        int bang = base.lastIndexOf('!') + 1;
        String archive = base.substring(0, bang);
        String inside;
        if (reference.charAt(0) == '/') {
            inside = reference;
        } else {
            String from = base.substring(bang);
            inside = from.substring(0, from.lastIndexOf('/') + 1) + reference;
        }
        return archive + normalize(inside);
    }

    /** Removes "." and "name/.." steps; a ".." at the root stays there; no leading '/'. */
    private static String normalize(String path) {
        List<String> kept = new ArrayList<String>();
        int start = 0;
        while (start <= path.length()) {
            int end = path.indexOf('/', start);
            if (end < 0) {
                end = path.length();
            }
            String step = path.substring(start, end);
            boolean last = end == path.length();
            if (step.equals("..")) {
                if (!kept.isEmpty()) {
                    kept.remove(kept.size() - 1);
                }
                if (last) {
                    kept.add("");
                }
            } else if (step.equals(".")) {
                if (last) {
                    kept.add("");
                }
            } else if (step.length() > 0 || last) {
                kept.add(step);
            }
            start = end + 1;
        }
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < kept.size(); i++) {
            if (i > 0) {
                out.append('/');
            }
            out.append(kept.get(i));
        }
        return out.toString();
    }

    /** The whole entry, from the cache when allowed; null when it cannot be read. */
    byte[] wholeData(String resource, boolean useCaches) {
        if (useCaches) {
            synchronized (loadedData) {
                byte[] data = loadedData.get(resource);
                if (data != null) {
                    return data;
                }
            }
        }
        byte[] data = loadResourceData(resource);
        if (useCaches && data != null && data.length <= CACHE_LIMIT / 8) {
            synchronized (loadedData) {
                byte[] old = loadedData.put(resource, data);
                cachedBytes += data.length - (old != null ? old.length : 0);
                Iterator<byte[]> eldest = loadedData.values().iterator();
                while (cachedBytes > CACHE_LIMIT && eldest.hasNext()) {
                    cachedBytes -= eldest.next().length;
                    eldest.remove();
                }
            }
        }
        return data;
    }

    /**
     * The archive of a "qvx:" URL text as a JarFile: the program file itself for "qvx:",
     * a copy in the temporary folder for a nested jar (a JarFile reads only files), made
     * once per VM. Without caches the caller gets a JarFile of its own to close, from a
     * copy of its own, as the JDK does for a jar it reads from a URL.
     */
    JarFile jarFile(String archive, boolean useCaches) throws IOException {
        synchronized (jarFiles) {
            JarFile jar = useCaches ? jarFiles.get(archive) : null;
            if (jar != null) {
                return jar;
            }
            if (archive.endsWith(":")) {
                String path = System.getProperty("qvx.app.path");
                if (path == null) {
                    throw new FileNotFoundException(archive);
                }
                jar = new JarFile(path);
            } else {
                jar = copyOf(archive);
            }
            if (useCaches) {
                jarFiles.put(archive, jar);
            }
            return jar;
        }
    }

    /**
     * A nested jar copied to the temporary folder and opened so that the copy goes away
     * when it is no longer open: at once where an open file can be deleted, when the
     * JarFile closes or the process ends on Windows. A copy left to deleteOnExit alone
     * stays behind on Windows, where a file the VM still holds open cannot be deleted.
     */
    private JarFile copyOf(String archive) throws IOException {
        File file = File.createTempFile("qvx", ".jar");
        try {
            InputStream in = new URL(null, archive, this).openStream();
            try {
                Files.copy(in, file.toPath(), StandardCopyOption.REPLACE_EXISTING);
            } finally {
                in.close();
            }
            JarFile jar = new JarFile(file, true, ZipFile.OPEN_READ | ZipFile.OPEN_DELETE);
            file.deleteOnExit();
            return jar;
        } catch (IOException e) {
            file.delete();
            throw e;
        } catch (RuntimeException e) {
            file.delete();
            throw e;
        }
    }

    /** The entry's bytes; an empty array for a class file the program does not serve. */
    protected native byte[] loadResourceData(String resource);

    /**
     * What the directory says of the entry, without reading it: size, stored size, method
     * (0 stored, 8 deflated), CRC-32, DOS date and time, and the time of the extra field in
     * milliseconds (Long.MIN_VALUE without one); null when there is no such entry. A class
     * file the program does not serve has size 0.
     */
    protected native long[] describeResource(String resource);

    /**
     * Copies up to length bytes of the entry's data as stored (the deflate stream of a
     * deflated entry) from position on: the count, 0 at the end, -1 when it cannot be read.
     */
    protected native int readRawData(String resource, long position, byte[] buffer, int offset, int length);

    /**
     * Every entry name of an archive, '/' as separator: "qvx:" names the payload,
     * "qvx:libs/x.jar" a nested jar; null when there is no such archive.
     */
    protected native String[] listEntries(String archive);

    /**
     * Answers the questions of URLConnection as the JDK's jar connection does, from one
     * entry, and is one: libraries that list a jar through JarURLConnection get the entry,
     * the manifest of its archive and, asked for, the archive as a JarFile.
     */
    private static final class Connection extends JarURLConnection {
        private final Handler handler;
        private final String resource;
        private long[] facts;

        Connection(Handler handler, URL url) throws MalformedURLException {
            // JarURLConnection reads the archive and the entry name from a "jar:" form
            // ("archive!/entry"); the URL the caller sees stays the one it opened. Made
            // with this handler, the form skips the parsing of the JDK's jar handler: a
            // connection is opened for every resource a program reads.
            super(new URL("jar", "", -1, jarForm(url.toString()), handler));
            this.url = url;
            this.handler = handler;
            this.resource = url.toString();
        }

        /** 'qvx:libs/x.jar!a/b.txt' as 'qvx:libs/x.jar!/a/b.txt', 'qvx:a/b.txt' as 'qvx:!/a/b.txt'. */
        static String jarForm(String resource) {
            int bang = resource.lastIndexOf('!');
            int split = bang >= 0 ? bang + 1 : resource.indexOf(':') + 1;
            String archive = resource.substring(0, bang >= 0 ? bang : split);
            String entry = resource.substring(split);
            if (entry.indexOf('%') < 0) {
                return archive + "!/" + entry;
            }
            // JarURLConnection decodes the entry name: a '%' that starts no escape is literal.
            StringBuilder escaped = new StringBuilder(entry.length() + 8);
            for (int i = 0; i < entry.length(); i++) {
                char c = entry.charAt(i);
                boolean literal = c == '%' && !(i + 2 < entry.length()
                        && Character.digit(entry.charAt(i + 1), 16) >= 0 && Character.digit(entry.charAt(i + 2), 16) >= 0);
                if (literal) {
                    escaped.append("%25");
                } else {
                    escaped.append(c);
                }
            }
            return archive + "!/" + escaped;
        }

        /** The "qvx:" URL text of the archive the entry lies in: "qvx:" or 'qvx:libs/x.jar'. */
        private String archiveText() {
            int bang = resource.lastIndexOf('!');
            return bang >= 0 ? resource.substring(0, bang) : resource.substring(0, resource.indexOf(':') + 1);
        }

        @Override
        public JarFile getJarFile() throws IOException {
            return handler.jarFile(archiveText(), getUseCaches());
        }

        @Override
        public JarEntry getJarEntry() throws IOException {
            String name = getEntryName();
            if (name == null) {
                return null;
            }
            connect();
            JarEntry entry = new JarEntry(name);
            if (facts[SIZE] >= 0) {
                entry.setSize(facts[SIZE]);
                entry.setCompressedSize(facts[STORED_SIZE]);
                entry.setCrc(facts[CRC]);
                entry.setMethod((int) facts[METHOD] == DEFLATED ? JarEntry.DEFLATED : JarEntry.STORED);
            }
            entry.setTime(entryTime(facts));
            return entry;
        }

        @Override
        public Manifest getManifest() throws IOException {
            byte[] bytes = handler.wholeData(manifestText(), getUseCaches());
            return bytes != null && bytes.length > 0 ? new Manifest(new ByteArrayInputStream(bytes)) : null;
        }

        private String manifestText() {
            String archive = archiveText();
            return archive.endsWith(":") ? archive + "META-INF/MANIFEST.MF" : archive + "!META-INF/MANIFEST.MF";
        }

        @Override
        public void connect() throws IOException {
            if (!connected) {
                facts = handler.describeResource(resource);
                if (facts == null) {
                    throw new FileNotFoundException(resource);
                }
                connected = true;
            }
        }

        @Override
        public InputStream getInputStream() throws IOException {
            connect();
            return new EntryStream(handler, resource, facts, getUseCaches());
        }

        @Override
        public long getContentLengthLong() {
            try {
                connect();
                return facts[SIZE];
            } catch (IOException e) {
                return -1;
            }
        }

        @Override
        public int getContentLength() {
            long length = getContentLengthLong();
            return length > Integer.MAX_VALUE ? -1 : (int) length;
        }

        @Override
        public String getContentType() {
            return guessContentTypeFromName(resource);
        }

        @Override
        public long getLastModified() {
            try {
                connect();
                return entryTime(facts);
            } catch (IOException e) {
                return 0;
            }
        }

        @Override
        public long getDate() {
            return getLastModified();
        }

        @Override
        public String getHeaderField(String name) {
            if (name == null) {
                return null;
            }
            for (Map.Entry<String, List<String>> header : headers().entrySet()) {
                if (header.getKey().equalsIgnoreCase(name)) {
                    return header.getValue().get(0);
                }
            }
            return null;
        }

        @Override
        public Map<String, List<String>> getHeaderFields() {
            return Collections.unmodifiableMap(headers());
        }

        @Override
        public String getHeaderFieldKey(int n) {
            List<String> keys = new ArrayList<String>(headers().keySet());
            return n >= 0 && n < keys.size() ? keys.get(n) : null;
        }

        @Override
        public String getHeaderField(int n) {
            String key = getHeaderFieldKey(n);
            return key != null ? getHeaderField(key) : null;
        }

        /** Reading the entry means reading the program file, as a jar entry means its jar. */
        @Override
        public Permission getPermission() {
            try {
                String path = System.getProperty("qvx.app.path");
                return path != null ? new FilePermission(path, "read") : null;
            } catch (SecurityException e) {
                return null;
            }
        }

        private Map<String, List<String>> headers() {
            Map<String, List<String>> headers = new LinkedHashMap<String, List<String>>();
            try {
                connect();
            } catch (IOException e) {
                return headers;
            }
            headers.put("content-length", Collections.singletonList(Long.toString(facts[SIZE])));
            String type = getContentType();
            if (type != null) {
                headers.put("content-type", Collections.singletonList(type));
            }
            SimpleDateFormat format = new SimpleDateFormat("EEE, dd MMM yyyy HH:mm:ss 'GMT'", Locale.US);
            format.setTimeZone(TimeZone.getTimeZone("GMT"));
            headers.put("last-modified", Collections.singletonList(format.format(new Date(entryTime(facts)))));
            return headers;
        }
    }

    /**
     * The entry's time as the JDK's ZipEntry.getTime gives it: the extra field's time when
     * there is one, otherwise the DOS date and time read in the local time zone.
     */
    static long entryTime(long[] facts) {
        if (facts[EXTENDED_TIME] != Long.MIN_VALUE) {
            return facts[EXTENDED_TIME];
        }
        return dosTime((int) facts[DOS_TIME]);
    }

    /** A DOS date and time as local time; out-of-range fields roll over, as in the JDK. */
    @SuppressWarnings("deprecation")
    static long dosTime(int dos) {
        int year = ((dos >>> 25) & 0x7f) + 1980;
        int month = (dos >>> 21) & 0x0f;
        int day = (dos >>> 16) & 0x1f;
        int hour = (dos >>> 11) & 0x1f;
        int minute = (dos >>> 5) & 0x3f;
        int second = (dos << 1) & 0x3e;
        return new Date(year - 1900, month - 1, day, hour, minute, second).getTime();
    }

    /**
     * The bytes of one entry. Small entries are read whole at the first read (a stream
     * that is only opened and closed, as libraries do to probe a URL, reads nothing);
     * larger ones come in pieces of their stored form, inflated here, so the first bytes
     * never wait for the whole entry and it is never held in memory at once.
     */
    private static final class EntryStream extends InputStream {
        private static final int PIECE = 64 * 1024;

        private final Handler handler;
        private final String resource;
        private final boolean useCaches;
        private final long size;
        private final long storedSize;
        private final long crc;
        private long position;
        private boolean closed;
        private final byte[] single = new byte[1];

        // Small entries.
        private byte[] whole;

        // Streamed entries.
        private Inflater inflater;
        private byte[] piece;
        private long storedPosition;
        private boolean paddingGiven;
        private final CRC32 check = new CRC32();

        EntryStream(Handler handler, String resource, long[] facts, boolean useCaches) {
            this.handler = handler;
            this.resource = resource;
            this.useCaches = useCaches;
            this.size = facts[SIZE];
            this.storedSize = facts[STORED_SIZE];
            this.crc = facts[CRC];
            if (size > WHOLE_READ_LIMIT && facts[METHOD] == DEFLATED) {
                inflater = new Inflater(true);
            }
        }

        @Override
        public int read() throws IOException {
            return read(single, 0, 1) < 0 ? -1 : single[0] & 0xff;
        }

        @Override
        public int read(byte[] b, int off, int len) throws IOException {
            if (closed) {
                throw new IOException("Stream closed");
            }
            if (off < 0 || len < 0 || len > b.length - off) {
                throw new IndexOutOfBoundsException();
            }
            if (len == 0) {
                return 0;
            }
            if (position >= size) {
                return -1;
            }
            len = (int) Math.min(len, size - position);
            int n;
            if (size <= WHOLE_READ_LIMIT) {
                n = readWhole(b, off, len);
            } else {
                n = inflater != null ? inflate(b, off, len) : readStored(b, off, len);
                check.update(b, off, n);
                if (position + n == size && check.getValue() != crc) {
                    throw new ZipException("CRC mismatch in " + resource);
                }
            }
            position += n;
            return n;
        }

        private int readWhole(byte[] b, int off, int len) throws IOException {
            if (whole == null) {
                whole = handler.wholeData(resource, useCaches);
                if (whole == null) {
                    throw new IOException("Cannot read " + resource);
                }
            }
            if (position >= whole.length) {
                throw new ZipException("Entry ends early: " + resource);
            }
            int n = (int) Math.min(len, whole.length - position);
            System.arraycopy(whole, (int) position, b, off, n);
            return n;
        }

        private int readStored(byte[] b, int off, int len) throws IOException {
            int n = handler.readRawData(resource, position, b, off, Math.min(len, PIECE));
            if (n <= 0) {
                throw new ZipException("Entry ends early: " + resource);
            }
            return n;
        }

        private int inflate(byte[] b, int off, int len) throws IOException {
            try {
                for (;;) {
                    int n = inflater.inflate(b, off, len);
                    if (n > 0) {
                        return n;
                    }
                    if (inflater.finished() || inflater.needsDictionary()) {
                        throw new ZipException("Entry ends early: " + resource);
                    }
                    if (inflater.needsInput()) {
                        nextPiece();
                    }
                }
            } catch (DataFormatException e) {
                throw new ZipException("Corrupt data in " + resource + ": " + e.getMessage());
            }
        }

        private void nextPiece() throws IOException {
            if (piece == null) {
                piece = new byte[PIECE];
            }
            if (storedPosition < storedSize) {
                int n = handler.readRawData(resource, storedPosition, piece, 0,
                        (int) Math.min(PIECE, storedSize - storedPosition));
                if (n <= 0) {
                    throw new ZipException("Entry ends early: " + resource);
                }
                storedPosition += n;
                inflater.setInput(piece, 0, n);
            } else if (!paddingGiven) {
                // The zlib behind Inflater may want one byte past a raw deflate stream.
                paddingGiven = true;
                piece[0] = 0;
                inflater.setInput(piece, 0, 1);
            } else {
                throw new ZipException("Entry ends early: " + resource);
            }
        }

        @Override
        public int available() {
            return closed ? 0 : (int) Math.min(size - position, Integer.MAX_VALUE);
        }

        @Override
        public void close() {
            if (!closed) {
                closed = true;
                whole = null;
                if (inflater != null) {
                    inflater.end();
                }
            }
        }
    }
}
