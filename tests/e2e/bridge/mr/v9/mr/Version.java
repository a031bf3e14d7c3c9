package mr;

/** One of the copies in the multi-release jars: base, or under META-INF/versions/9. */
public class Version {
    public static String where() {
        return "9";
    }
}
