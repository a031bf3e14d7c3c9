package com.mirathel.qvx;

import java.io.ObjectInputFilter;
import java.io.ObjectInputStream;

/**
 * The filter objects from other copies are read through on runtimes from Java 9 on: the
 * fixed limits, checked with a few comparisons, then the receiver's class filter if it
 * gave one. A pattern filter would do both, but the JDK's checks every class through a
 * stream pipeline of its own, which costs each received object allocations and a receiver
 * that starts many more methods to compile. Compiled for Java 9 apart from the other
 * support classes; ClassLoaderObjectInputStream reaches it by name.
 */
public final class ReceivedObjectFilter extends ClassLoaderObjectInputStream.Filter implements ObjectInputFilter {
    private final long maxDepth;
    private final long maxReferences;
    private final long maxArrayLength;
    private final long maxStreamBytes;
    private final ObjectInputFilter classFilter;

    /**
     * limits: depth, references, array length and stream bytes, each the most allowed;
     * classPattern: a pattern as Config.createFilter takes it, or null.
     *
     * @throws IllegalArgumentException when the pattern is not valid
     */
    public ReceivedObjectFilter(long[] limits, String classPattern) {
        maxDepth = limits[0];
        maxReferences = limits[1];
        maxArrayLength = limits[2];
        maxStreamBytes = limits[3];
        classFilter = classPattern == null ? null : Config.createFilter(classPattern);
    }

    @Override
    void installOn(ObjectInputStream in) {
        in.setObjectInputFilter(this);
    }

    @Override
    public Status checkInput(FilterInfo info) {
        long depth = info.depth();
        long references = info.references();
        long bytes = info.streamBytes();
        if (depth < 0 || depth > maxDepth || references < 0 || references > maxReferences || bytes < 0
                || bytes > maxStreamBytes) {
            return Status.REJECTED;
        }
        Class<?> serialClass = info.serialClass();
        if (serialClass != null && serialClass.isArray() && info.arrayLength() > maxArrayLength) {
            return Status.REJECTED;
        }
        // Whatever the class filter allows, the limits above have already held.
        return classFilter == null ? Status.UNDECIDED : classFilter.checkInput(info);
    }
}
