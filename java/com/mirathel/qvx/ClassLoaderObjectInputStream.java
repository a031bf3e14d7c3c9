package com.mirathel.qvx;

import java.io.IOException;
import java.io.InputStream;
import java.io.ObjectInputStream;
import java.io.ObjectStreamClass;
import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * An object stream that resolves classes through a given loader first: the objects
 * another copy sends may be of classes that only the receiving application's own loader
 * (the launcher's, over the program's nested jars) can find. The bytes come from another
 * process, so the stream reads them through a serialisation filter: fixed limits, and the
 * receiver's class filter if it gave one.
 */
public class ClassLoaderObjectInputStream extends ObjectInputStream {
    // What every object from another copy is read within: nesting depth, references, array
    // elements and bytes of stream.
    static final long[] LIMITS = {500, 1000000, 16777216, 67108864};
    // The same as a pattern, for Java 8's pattern filters: last, so that a class filter
    // cannot raise them.
    static final String LIMITS_PATTERN = "maxdepth=" + LIMITS[0] + ";maxrefs=" + LIMITS[1] + ";maxarray=" + LIMITS[2]
            + ";maxbytes=" + LIMITS[3];

    private ClassLoader classLoader;

    public ClassLoaderObjectInputStream(InputStream in, ClassLoader classLoader) throws IOException {
        this(in, classLoader, null);
    }

    /** The stream for what arrives for receiver, filtered as it was set. */
    public ClassLoaderObjectInputStream(InputStream in, ClassLoader classLoader, Object receiver) throws IOException {
        super(in);
        this.classLoader = classLoader;
        Filter filter = createFilter(Instances.classFilterOf(receiver));
        if (filter != null) {
            filter.installOn(this);
        }
    }

    @Override
    protected Class<?> resolveClass(ObjectStreamClass desc) throws IOException, ClassNotFoundException {
        try {
            return Class.forName(desc.getName(), false, classLoader);
        } catch (ClassNotFoundException e) {
            return super.resolveClass(desc);
        }
    }

    /** Throws IllegalArgumentException when the runtime's filters reject the pattern. */
    static void checkClassFilter(String classFilter) {
        if (classFilter != null) {
            createFilter(classFilter);
        }
    }

    // The filter API is java.io.ObjectInputFilter from Java 9 on and sun.misc's from Java 8
    // update 121; the support classes are compiled for Java 8, so both are reached by name,
    // as is ReceivedObjectFilter, the filter used from Java 9 on (compiled for Java 9). A
    // pattern filter stands in where it cannot be loaded. Found once: every received
    // object needs them.
    private static final Constructor<?> NEW_FILTER;       // (long[] limits, String classPattern)
    private static final Method CREATE_PATTERN_FILTER;    // Config.createFilter(String)
    private static final Method SET_FILTER;
    private static final boolean SET_FILTER_ON_STREAM;   // an instance method of the stream

    static {
        Constructor<?> construct = null;
        Method create = null;
        Method set = null;
        boolean onStream = false;
        for (String name : new String[] {"java.io.ObjectInputFilter", "sun.misc.ObjectInputFilter"}) {
            try {
                Class<?> filterClass = Class.forName(name);
                Class<?> config = Class.forName(name + "$Config");
                create = config.getMethod("createFilter", String.class);
                onStream = name.startsWith("java.io.");
                set = onStream ? ObjectInputStream.class.getMethod("setObjectInputFilter", filterClass)
                               : config.getMethod("setObjectInputFilter", ObjectInputStream.class, filterClass);
                break;
            } catch (ReflectiveOperationException | RuntimeException e) {
                create = null;
                set = null;
            }
        }
        if (onStream) {
            try {
                construct = Class.forName("com.mirathel.qvx.ReceivedObjectFilter")
                        .getConstructor(long[].class, String.class);
            } catch (ReflectiveOperationException | LinkageError | RuntimeException e) {
                construct = null;
            }
        }
        NEW_FILTER = construct;
        CREATE_PATTERN_FILTER = create;
        SET_FILTER = set;
        SET_FILTER_ON_STREAM = onStream;
    }

    /** A serialisation filter, and how it is put on a stream. */
    abstract static class Filter {
        /** A stream that cannot be filtered is not to be read at all: this then throws. */
        abstract void installOn(ObjectInputStream in) throws IOException;
    }

    /** One of the runtime's pattern filters, put on a stream by reflection. */
    private static final class PatternFilter extends Filter {
        private final Object filter;

        PatternFilter(Object filter) {
            this.filter = filter;
        }

        @Override
        void installOn(ObjectInputStream in) throws IOException {
            try {
                if (SET_FILTER_ON_STREAM) {
                    SET_FILTER.invoke(in, filter);
                } else {
                    SET_FILTER.invoke(null, in, filter);
                }
            } catch (ReflectiveOperationException | RuntimeException e) {
                throw new IOException("cannot filter objects from other copies", e);
            }
        }
    }

    // The filter made last, and its class filter: a receiver keeps one for its life.
    private static boolean haveLast;
    private static String lastClassFilter;
    private static Filter lastFilter;

    private static Filter createFilter(String classFilter) {
        if (CREATE_PATTERN_FILTER == null) {
            return null;
        }
        synchronized (ClassLoaderObjectInputStream.class) {
            if (haveLast && (classFilter == null ? lastClassFilter == null : classFilter.equals(lastClassFilter))) {
                return lastFilter;
            }
        }
        Filter filter;
        try {
            if (NEW_FILTER != null) {
                filter = (Filter) NEW_FILTER.newInstance(LIMITS.clone(), classFilter);
            } else {
                filter = new PatternFilter(CREATE_PATTERN_FILTER.invoke(null,
                        classFilter == null ? LIMITS_PATTERN : classFilter + ";" + LIMITS_PATTERN));
            }
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            throw cause instanceof IllegalArgumentException ? (IllegalArgumentException) cause
                                                            : new IllegalArgumentException(cause);
        } catch (ReflectiveOperationException e) {
            return null;
        }
        synchronized (ClassLoaderObjectInputStream.class) {
            haveLast = true;
            lastClassFilter = classFilter;
            lastFilter = filter;
        }
        return filter;
    }
}
